/*
 * Turns style records into style sheet text. StyleFormatter writes a declaration as its property
 * followed directly by its filled format, so the two must supply the colon and semicolon
 * themselves. StyleRule puts the joined declarations between the braces of a selector template,
 * while FontStyleBuilder and PaddingDeclaration give declarations without a selector. A scale of
 * -1 is the shared mark for a value that is not stretched with the screen.
 */
#include "widgets/stylerecords.h"

#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// One value for the formatter; isNumber tells which of the other two fields counts.
struct Arg {
    bool isNumber;
    double number;
    std::string text;
};

// Halves round away from zero, so 0.5 gives 1 and 2.5 gives 3, where printf's "%.0f" normally
// gives 0 and 2.
std::string wholePixels(double v)
{
    if (!std::isfinite(v))
        return "0";
    // Bounded before rounding, so the result is sure to fit a long long.
    if (v > 1e9)
        v = 1e9;
    if (v < -1e9)
        v = -1e9;
    return std::to_string(static_cast<long long>(std::llround(v)));
}

// printf-style formatting restricted to "%.0f", "%d", "%s" and "%%". Each
// conversion takes the next argument; one of the wrong kind, or none left,
// prints nothing. Any other '%' is copied as it stands.
std::string formatRestricted(const std::string &format, const std::vector<Arg> &args)
{
    std::string out;
    out.reserve(format.size() + 16);
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        const std::string rest = format.substr(i);
        if (rest.compare(0, 2, "%%") == 0) {
            out += '%';
            i += 1;
        } else if (rest.compare(0, 4, "%.0f") == 0 || rest.compare(0, 2, "%d") == 0) {
            if (next < args.size() && args[next].isNumber)
                out += wholePixels(args[next].number);
            // Moves on even when nothing was printed, so that later conversions keep their own
            // arguments.
            ++next;
            // The loop adds one more step: "%d" is two characters long, "%.0f" four.
            i += rest[1] == 'd' ? 1 : 3;
        } else if (rest.compare(0, 2, "%s") == 0) {
            if (next < args.size() && !args[next].isNumber)
                out += args[next].text;
            ++next;
            i += 1;
        } else {
            out += c;
        }
    }
    return out;
}

// Replaces a single occurrence and does not search the inserted body, so a "%s" inside that body
// stays.
void replacePlaceholder(std::string &target, const std::string &placeholder, const std::string &body)
{
    if (placeholder.empty())
        return;
    // The body placeholder is the last one: the names before it never hold it.
    const size_t at = target.rfind(placeholder);
    if (at != std::string::npos)
        target.replace(at, placeholder.size(), body);
}

} // namespace

StyleDeclaration::StyleDeclaration(std::string property_, std::string format_, std::string text_, float number_,
                                   float scale_)
    : property(std::move(property_)), format(std::move(format_)), text(std::move(text_)), number(number_),
      scale(scale_)
{
}

std::string StyleFormatter::text(const StyleDeclaration &d) const
{
    std::vector<Arg> args;
    // The mark is stored exactly, so a plain comparison works. A scaled declaration offers the
    // number first and the text second: 0.5 at scale 2 with "%.0fpx solid %s;" and #E1E1E1 gives
    // "1px solid #E1E1E1;". An unscaled one offers the text alone, so its format must not ask for
    // a number.
    if (d.scale != -1.0f) {
        const float product = d.number * d.scale;
        args.push_back({true, double(product), {}});
        args.push_back({false, 0.0, d.text});
    } else {
        args.push_back({false, 0.0, d.text});
    }
    return d.property + formatRestricted(d.format, args);
}

std::string StyleFormatter::join(const std::list<StyleDeclaration> &declarations) const
{
    std::string out;
    for (const StyleDeclaration &d : declarations)
        out += text(d);
    return out;
}

void StyleFormatter::assign(StyleDeclaration &target, StyleDeclaration source) const
{
    target = std::move(source);
}

StyleRule::StyleRule(StyleSelector selector)
    : bodyPlaceholder("%s"), objectName(std::move(selector.objectName)), className(std::move(selector.className))
{
    if (!selector.subControl.empty())
        subControlPart = "::" + selector.subControl;
    if (!selector.pseudoState.empty())
        pseudoStatePart = ":" + selector.pseudoState;
    // Reads the members, because the selector's own names were moved out above. A class QWidget,
    // name tile and state hover give "QWidget#tile:hover{%s}"; an empty part leaves out its mark
    // as well.
    ruleTemplate = className;
    if (!objectName.empty())
        ruleTemplate += "#" + objectName;
    ruleTemplate += subControlPart + pseudoStatePart + "{" + bodyPlaceholder + "}";
}

std::string StyleRule::text() const
{
    // No declarations give no rule at all, so callers can append this text without checking.
    if (declarations.empty())
        return std::string();
    return fill(formatter.join(declarations));
}

std::string StyleRule::textOf(const StyleDeclaration &declaration) const { return fill(formatter.text(declaration)); }

std::string StyleRule::fill(const std::string &body) const
{
    std::string out = ruleTemplate;
    replacePlaceholder(out, bodyPlaceholder, body);
    return out;
}

FontStyleBuilder::FontStyleBuilder(FontStyle style)
    : fontSize("font-size:", "%.0fpx;", "", style.size, style.scale),
      fontColour("color:", "%s;", style.colour, 0.0f, -1.0f),
      fontFamily("font-family:", "\"" + style.family + "\";", "", 0.0f, -1.0f),
      fontWeight("font-weight:", style.weight + ";", style.weight, 0.0f, -1.0f)
{
    // compose() reads the four members and not this list.
    declarations = {fontSize, fontColour, fontFamily, fontWeight};
}

// Black at size 16 and scale 1.5 starts with "color:black;font-size:24px;", then come weight and
// family. The result is also kept in composedText.
std::string FontStyleBuilder::compose()
{
    // Weight and family are joined as written: their formats hold the value itself.
    composedText = formatter.text(fontColour) + formatter.text(fontSize) + fontWeight.property + fontWeight.format +
                   fontFamily.property + fontFamily.format;
    return composedText;
}

// Rebuilds the kept text at once. Pass a real factor: -1 stands for no number and would leave the
// size empty.
void FontStyleBuilder::setScale(float scale)
{
    fontSize.scale = scale;
    compose();
}

void FontStyleBuilder::setColor(std::string colour)
{
    fontColour.text = std::move(colour);
    compose();
}

// Marks a single padding value as not given; a tiny positive number serves for this so that 0
// remains a usable padding.
const float PaddingDeclaration::kUnset = FLT_MIN;

// The sides follow the style sheet order, which the format relies on: top, right, bottom, left.
PaddingDeclaration::PaddingDeclaration(float top_, float right_, float bottom_, float left_, float scale_)
    : format("%.0fpx %.0fpx %.0fpx %.0fpx;"), scale(scale_), top(top_), right(right_), bottom(bottom_), left(left_)
{
}

PaddingDeclaration::PaddingDeclaration(float value, float scale_) : format("%dpx;"), number(value), scale(scale_) {}

std::string PaddingDeclaration::text() const
{
    if (number == kUnset) {
        // The four sides are paddings of the form, kept as written on every screen.
        return property + formatRestricted(format, {{true, double(top), {}},
                                                    {true, double(right), {}},
                                                    {true, double(bottom), {}},
                                                    {true, double(left), {}}});
    }
    // Scale -1 keeps the value as written: 8 stays 8, while 8 at scale 1.5 gives 12.
    const float s = scale == -1.0f ? 1.0f : scale;
    return property + formatRestricted(format, {{true, double(number * s), {}}});
}
