#pragma once
// VCombobox: a combo box that gives itself and its pop-up list a complete look
// composed in code: a light-gray rounded box with a gray border and an arrow
// picture, list items with a blue selection and hover background. Pixel sizes
// are reference sizes stretched by the factors of the screen it is on
// (ownScreenFactors in screenfactor.h); paddings stay as written.
//
//   auto *box = new VCombobox(parent);
//   box->setObjectName("box");     // the rules are keyed by the object name
//   box->addItems(...);
//   box->applyStyleSheet();        // nothing is applied before this call
//
// The pop-up view is renamed "<object name>ListView". The mouse wheel never
// changes the current item; it goes on to the parent (a scroll area scrolls).
// It declares no meta-object of its own: its class name reads "QComboBox".

#include "widgets/stylerecords.h"

#include <QComboBox>
#include <QStringList>

class VCombobox : public QComboBox {
public:
    explicit VCombobox(QWidget *parent = nullptr);
    ~VCombobox() override;

    // Builds the sheets of the box and of its pop-up list and applies both.
    void applyStyleSheet();

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    StyleFormatter formatter;
    QString spareText;
    QStringList spareList;
    FontStyleBuilder boxFont;
    FontStyleBuilder listFont;
    FontStyleBuilder spareFont;
    StyleDeclaration outline;
    StyleDeclaration border;
    StyleDeclaration itemMarker;
    StyleDeclaration itemBackground;
    StyleDeclaration cornerRadius;
    StyleDeclaration boxBackground;
    StyleDeclaration arrowWidth;
    StyleDeclaration arrowHeight;
    StyleDeclaration arrowImage;
    std::list<StyleDeclaration> boxDeclarations;
    PaddingDeclaration boxPadding;
    PaddingDeclaration itemPadding;
    StyleRule boxRule;
    StyleRule dropDownRule;
    StyleRule downArrowRule;
    std::string boxBody;
    std::string dropDownBody;
    std::string downArrowBody;
    StyleRule listRule;
    StyleRule itemRule;
    StyleRule itemHoverRule;
    StyleRule itemSelectedRule;
};
