/*
 * Composes two style sheets from small declaration records: one for the box with its drop-down
 * button and arrow, one for the pop-up list and its items. The constructor sets reference sizes
 * and colours; applyStyleSheet takes the factors of the box's own screen, rebuilds the rules
 * around the current object name, fills them and applies both sheets. It starts its rules and
 * bodies afresh each time, so it can be called again after a rename.
 */
#include "widgets/VCombobox.h"

#include "widgets/screenfactor.h"

#include <QListView>
#include <QWheelEvent>

namespace {
FontStyle comboFont(float scale) { return FontStyle{18.0f, "微软雅黑", "black", "normal", scale}; }
} // namespace

VCombobox::VCombobox(QWidget *parent)
    : QComboBox(parent), boxFont(comboFont(horizontalScreenFactor())), listFont(comboFont(horizontalScreenFactor())),
      spareFont(comboFont(horizontalScreenFactor())),
      outline("outline:", "none;", "", 0.0f, horizontalScreenFactor()),
      border("border:", "%.0fpx solid %s;", "gray", 1.0f, horizontalScreenFactor()),
      itemMarker("border-left:", "%.0fpx solid %s;", "transparent", 6.0f, horizontalScreenFactor()),
      itemBackground("background:", "%s;", "#CDE8FF", 0.0f, -1.0f),
      cornerRadius("border-radius:", "%.0fpx;", "", 5.0f, horizontalScreenFactor()),
      boxBackground("background:", "%s;", "#E7E7E7", 0.0f, -1.0f),
      arrowWidth("width:", "%.0fpx;", "", 25.0f, horizontalScreenFactor()),
      arrowHeight("height:", "%.0fpx;", "", 25.0f, horizontalScreenFactor()),
      arrowImage("image:", "%s", "url(:/res/ic_v4_guide_hide_black_normal.png);", 0.0f, -1.0f),
      boxPadding(0.0f, 0.0f, 2.0f, 8.0f, horizontalScreenFactor()),
      itemPadding(2.0f, 0.0f, 2.0f, 0.0f, horizontalScreenFactor())
{
    // The combo box takes ownership of the view, so nothing here deletes it.
    setView(new QListView(this));
}

VCombobox::~VCombobox() = default;

void VCombobox::applyStyleSheet()
{
    const ScreenFactors f = ownScreenFactors(this);
    const float fw = f.horizontal;
    const float fh = f.vertical;

    const std::string name = objectName().toStdString();
    boxRule = StyleRule(StyleSelector{name, "QComboBox", "", ""});
    dropDownRule = StyleRule(StyleSelector{name, "QComboBox", "drop-down", ""});
    downArrowRule = StyleRule(StyleSelector{name, "QComboBox", "down-arrow", ""});
    const std::string listName = name + "ListView";
    // The list selectors are keyed by this name, so the view has to carry it for its sheet to
    // match. A box named "box" gets the view "boxListView".
    view()->setObjectName(QString::fromStdString(listName));
    listRule = StyleRule(StyleSelector{listName, "QListView", "", ""});
    itemRule = StyleRule(StyleSelector{listName, "QListView", "item", ""});
    itemHoverRule = StyleRule(StyleSelector{listName, "QListView", "item", "hover"});
    itemSelectedRule = StyleRule(StyleSelector{listName, "QListView", "item", "selected"});

    listFont.setScale(fw);
    itemPadding.setScale(fw);
    itemMarker.scale = fw;

    // The list holds copies: a scale changed on these members after this point would not reach
    // boxBody.
    boxDeclarations = {outline, border, cornerRadius, boxBackground};
    boxBody = formatter.join(boxDeclarations);

    boxFont.setScale(fw);
    // Height follows the vertical factor and width the horizontal one. With a horizontal factor of
    // 2 and a vertical one of 1, the 25 x 25 arrow becomes 50 wide and 25 high.
    arrowHeight.scale = fh;
    arrowWidth.scale = fw;

    boxBody += boxFont.composedText + boxPadding.text();

    downArrowBody = formatter.text(arrowHeight) + formatter.text(arrowWidth) + formatter.text(arrowImage);
    // Uses the arrow's width too, so the button and its picture stay equally wide.
    dropDownBody = formatter.text(arrowWidth) + "background:transparent;";

    // Shared by hover and selection. The left marker is also in the plain item's body, so an
    // item's text does not shift sideways when its state changes.
    const std::string hoverBody = formatter.text(itemMarker) + formatter.text(outline) + listFont.composedText +
                                  formatter.text(itemBackground) + itemPadding.text();
    const std::string itemBody = formatter.text(itemMarker) + formatter.text(outline) + itemPadding.text();
    const std::string listBody = listFont.composedText + formatter.text(outline);

    const std::string list = listRule.fill(listBody) + itemRule.fill(itemBody) + itemSelectedRule.fill(hoverBody) +
                             itemHoverRule.fill(hoverBody);
    const std::string box = boxRule.fill(boxBody) + dropDownRule.fill(dropDownBody) + downArrowRule.fill(downArrowBody);

    // The bodies are scratch text, already copied into the two sheets and assigned anew by the
    // next call.
    boxBody.clear();
    dropDownBody.clear();
    downArrowBody.clear();

    view()->setStyleSheet(QString::fromStdString(list));
    setStyleSheet(QString::fromStdString(box));
}

void VCombobox::wheelEvent(QWheelEvent *event)
{
    // Left to the parent: a wheel over a form must scroll it, not change the choice.
    event->ignore();
}
