/*
 * Finds DejaVu faces for font names and gives their metrics scaled to a point size. The first
 * lookup scans the font folder into a process-wide registry, and later ones read from its map
 * under the same mutex. A named font is looked up directly, then through a table of family aliases
 * and its style suffix. Each UIFont shares ownership of its face record; one without a face falls
 * back to fixed metrics.
 */
#include "platform/graphics/UIFont.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

namespace tw::platform {

struct FontFace {
    std::string postscriptName;  // e.g. "DejaVuSans-Bold"
    bool bold = false;
    FT_Face ftFace = nullptr;
    cairo_font_face_t* cairoFace = nullptr;
    double ascender = 0.9;  // per em
    double descender = -0.25;
    double lineGap = 1.15;
};

namespace {

const char* const kFontFolder = "/usr/share/fonts/truetype/dejavu";
const char* const kSystemFace = "DejaVuSans";
const char* const kBoldSystemFace = "DejaVuSans-Bold";

// Faces live as long as the process: cairo keeps pointers into them.
struct FontRegistry {
    std::mutex mutex;  // guards library and faces
    FT_Library library = nullptr;
    std::map<std::string, std::shared_ptr<const FontFace>> faces;  // by postscript name
    bool scanned = false;

    // The caller holds the mutex. The flag is set before the work, so a failed FreeType start or
    // an absent folder is not tried again, and later lookups simply find nothing.
    void scan() {
        if (scanned) return;
        scanned = true;
        if (FT_Init_FreeType(&library) != 0) return;
        std::error_code ec;
        // With the error code, a folder that cannot be opened yields an empty range instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator(kFontFolder, ec)) {
            if (entry.path().extension() != ".ttf") continue;
            FT_Face face = nullptr;
            if (FT_New_Face(library, entry.path().c_str(), 0, &face) != 0) continue;
            const char* ps = FT_Get_Postscript_Name(face);
            // The first file with a given name is kept; a duplicate, or a face without a name, is
            // closed at once.
            if (!ps || faces.count(ps)) {
                FT_Done_Face(face);
                continue;
            }
            auto f = std::make_shared<FontFace>();
            f->postscriptName = ps;
            f->bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
            f->ftFace = face;
            f->cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
            if (face->units_per_EM > 0) {
                // Font units become fractions of an em: with 1000 units per em, an ascender of 800
                // is stored as 0.8 and gives 16 at 20 points.
                double em = face->units_per_EM;
                f->ascender = face->ascender / em;
                f->descender = face->descender / em;
                f->lineGap = face->height / em;
            }
            faces.emplace(ps, std::move(f));
        }
    }

    std::shared_ptr<const FontFace> find(const std::string& postscriptName) {
        std::lock_guard lock(mutex);
        scan();
        auto it = faces.find(postscriptName);
        return it == faces.end() ? nullptr : it->second;
    }
};

FontRegistry& registry() {
    static FontRegistry* r = new FontRegistry;  // never destroyed: faces outlive every font
    return *r;
}

// The platform's families and the DejaVu face that stands for each.
const std::map<std::string, std::string, std::less<>> kFamilyAliases = {
    {"Helvetica", "DejaVuSans"},     {"HelveticaNeue", "DejaVuSans"}, {"Arial", "DejaVuSans"},
    {"ArialMT", "DejaVuSans"},       {"Verdana", "DejaVuSans"},       {"TrebuchetMS", "DejaVuSans"},
    {"Courier", "DejaVuSansMono"},   {"CourierNew", "DejaVuSansMono"}, {"CourierNewPSMT", "DejaVuSansMono"},
    {"Menlo", "DejaVuSansMono"},     {"Times", "DejaVuSerif"},        {"TimesNewRoman", "DejaVuSerif"},
    {"Times-Roman", "DejaVuSerif"},  {"Georgia", "DejaVuSerif"},      {"Palatino", "DejaVuSerif"},
};

// "Helvetica-Bold" splits into a family and a style and gives DejaVuSans-Bold. "Times-Roman" is
// itself in the table, so it is not split. The registry lock is taken inside each find and not
// held here, as the mutex cannot be locked twice by one thread.
std::shared_ptr<const FontFace> resolve(const std::string& name) {
    if (auto f = registry().find(name)) return f;
    std::string family = name, style;
    if (auto dash = name.find('-'); dash != std::string::npos && !kFamilyAliases.count(name)) {
        family = name.substr(0, dash);
        style = name.substr(dash + 1);
    }
    auto alias = kFamilyAliases.find(family);
    if (alias == kFamilyAliases.end()) return nullptr;
    std::string base = alias->second;
    bool serif = base == "DejaVuSerif";
    if (style.empty() || style == "Roman" || style == "Regular") return registry().find(base);
    if (style == "Bold") return registry().find(base + "-Bold");
    // The serif faces call their slanted style Italic, the sans and mono ones Oblique, so either
    // word in the request is turned into the one the family uses.
    if (style == "Oblique" || style == "Italic") return registry().find(base + (serif ? "-Italic" : "-Oblique"));
    if (style == "BoldOblique" || style == "BoldItalic")
        return registry().find(base + (serif ? "-BoldItalic" : "-BoldOblique"));
    // An unknown style, such as "Light", gives no font instead of quietly using the regular face.
    return nullptr;
}

}  // namespace

UIFont::UIFont(std::string name, double size, std::shared_ptr<const FontFace> face)
    : fontName_(std::move(name)), pointSize_(size), face_(std::move(face)) {}

// Unlike fontWithName, this returns a font even when the face is not installed; its cairoFace() is
// then null, and callers must check for that.
UIFont UIFont::systemFontOfSize(double pointSize) { return {kSystemFace, pointSize, registry().find(kSystemFace)}; }

UIFont UIFont::boldSystemFontOfSize(double pointSize) {
    return {kBoldSystemFace, pointSize, registry().find(kBoldSystemFace)};
}

std::optional<UIFont> UIFont::fontWithName(const std::string& name, double pointSize) {
    auto face = resolve(name);
    if (!face) return std::nullopt;
    // The font keeps the name it was asked for, not that of the DejaVu face behind it.
    return UIFont(name, pointSize, std::move(face));
}

std::string UIFont::familyName() const {
    auto dash = fontName_.find('-');
    // Splits as resolve does: "Helvetica-Bold" gives "Helvetica", while "Times-Roman" stays whole.
    if (dash == std::string::npos || kFamilyAliases.count(fontName_)) return fontName_;
    return fontName_.substr(0, dash);
}

UIFont UIFont::fontWithSize(double pointSize) const { return {fontName_, pointSize, face_}; }

bool UIFont::isBold() const { return face_ && face_->bold; }

double UIFont::ascender() const { return (face_ ? face_->ascender : 0.9) * pointSize_; }
// Negative, as it lies below the baseline: without a face, a 20 point font has ascender 18,
// descender -5 and line height 23.
double UIFont::descender() const { return (face_ ? face_->descender : -0.25) * pointSize_; }
double UIFont::lineHeight() const { return (face_ ? face_->lineGap : 1.15) * pointSize_; }

cairo_font_face_t* UIFont::cairoFace() const { return face_ ? face_->cairoFace : nullptr; }

}  // namespace tw::platform
