#pragma once
// Value records from which style-sheet text is composed in code, so that pixel
// sizes can follow the screen (see screenfactor.h). Plain copyable values over
// 8-bit std::string (UTF-8 where non-ASCII); convert with QString::fromStdString
// only when the sheet is handed to a widget. Nothing here touches a widget.
//
//   StyleDeclaration border("border:", "%.0fpx solid %s;", "gray", 1, factor);
//   StyleRule rule(StyleSelector{"box", "QComboBox", "", ""});   // QComboBox#box{%s}
//   rule.declarations = {border};
//   widget->setStyleSheet(QString::fromStdString(rule.text()));  // QComboBox#box{border:1px solid gray;}
//
// Formats are rendered by a small formatter of our own that knows only "%.0f",
// "%d", "%s" and "%%" and copies everything else literally: formats may come
// from parsed sheet text (see StyleAdapter), which must never reach printf.
// Halves round away from zero ("%.0f" of 0.5 gives 1).

#include <list>
#include <string>

// One declaration: property with its colon, a printf-style format of the value
// (ending with ";"), a text argument, a number in reference pixels and the scale
// applied to it. A scale of -1 marks a text-only declaration whose number is
// never printed.
struct StyleDeclaration {
    std::string property;
    std::string format;
    std::string text;
    float number = 0.0f;
    float scale = -1.0f;

    StyleDeclaration() = default;
    StyleDeclaration(std::string property, std::string format, std::string text, float number, float scale);
};

// The parts of a selector, bare names (no "#", "::" or ":"), each possibly empty.
struct StyleSelector {
    std::string objectName;
    std::string className;
    std::string subControl;
    std::string pseudoState;
};

// Renders declarations; it has no state.
class StyleFormatter {
public:
    // property followed by the formatted value part:
    // scale != -1: format applied to (number x scale, text); scale == -1: format applied to (text).
    std::string text(const StyleDeclaration &declaration) const;
    // The texts of all declarations, in list order.
    std::string join(const std::list<StyleDeclaration> &declarations) const;
    // Copies all five fields of source into target.
    void assign(StyleDeclaration &target, StyleDeclaration source) const;
};

// A rule: a selector template "Class#object::sub:pseudo{%s}" and its body.
struct StyleRule {
    std::list<StyleDeclaration> declarations;
    std::string ruleTemplate;
    std::string bodyPlaceholder;
    std::string objectName;
    std::string subControlPart;   // "::" + sub-control, or empty
    std::string pseudoStatePart;  // ":" + pseudo-state, or empty
    std::string className;
    StyleFormatter formatter;

    StyleRule() = default;
    explicit StyleRule(StyleSelector selector);

    // The template filled with the texts of all declarations; empty without declarations.
    std::string text() const;
    // The template filled with one declaration's text.
    std::string textOf(const StyleDeclaration &declaration) const;
    // The template filled with the given body.
    std::string fill(const std::string &body) const;
};

// The four font declarations in one record: size in reference pixels, family,
// colour, weight, and the scale of the size.
struct FontStyle {
    float size = 0.0f;
    std::string family;
    std::string colour;
    std::string weight;
    float scale = 1.0f;
};

// Composes "color:C;font-size:Npx;font-weight:W;font-family:"F";" from a FontStyle;
// only the size follows the scale.
class FontStyleBuilder {
public:
    std::list<StyleDeclaration> declarations;  // size, colour, family, weight; not used for composing
    std::string composedText;                  // text of the last compose()
    StyleDeclaration fontSize;
    StyleDeclaration fontColour;
    StyleDeclaration fontFamily;
    StyleDeclaration fontWeight;
    StyleDeclaration spare;
    StyleFormatter formatter;

    FontStyleBuilder() = default;
    explicit FontStyleBuilder(FontStyle style);

    std::string compose();
    // Sets the size's scale, then composes.
    void setScale(float scale);
    // Sets the colour, then composes.
    void setColor(std::string colour);
};

// A "padding:" declaration: four sides printed as given (never scaled), or one
// value (printed scaled and rounded). kUnset marks the parts a form does not use.
// Its text argument is named textValue, since text() renders it.
struct PaddingDeclaration {
    static const float kUnset;  // 2^-126

    std::string property = "padding:";
    std::string format;
    std::string textValue;
    float number = kUnset;
    float scale = -1.0f;
    float top = kUnset;
    float right = kUnset;
    float bottom = kUnset;
    float left = kUnset;

    PaddingDeclaration(float top, float right, float bottom, float left, float scale);
    PaddingDeclaration(float value, float scale);

    void setScale(float s) { scale = s; }
    std::string text() const;
};
