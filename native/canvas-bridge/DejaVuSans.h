#pragma once

// DejaVu Sans as a cairo font face, opened once with FreeType for the tests and benchmarks, which
// draw text with a face that does not depend on the machine's font configuration.
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace canvas::test {

inline constexpr const char* dejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline cairo_font_face_t* dejaVuSans()
{
    static cairo_font_face_t* face = [] {
        FT_Library library;
        FT_Init_FreeType(&library);
        FT_Face ftFace;
        FT_New_Face(library, dejaVuSansPath, 0, &ftFace);
        return cairo_ft_font_face_create_for_ft_face(ftFace, 0);
    }();
    return face;
}

} // namespace canvas::test
