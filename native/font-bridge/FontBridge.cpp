// FreeType font faces handed to the application as cairo font faces. Faces are never released by
// the application; each carries what it needs (its FreeType face, and the bytes of a face made from
// memory) and frees it should cairo ever destroy the face. Loads are made from one thread at a time:
// they share the one FreeType library.
#include "native/common/Handle.h"
#include "native/common/JavaBoundary.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

FT_Library library = nullptr; // made by init, never released

struct FaceRecord
{
    FT_Face face = nullptr;
    std::unique_ptr<FT_Byte[]> bytes; // the font data of a face made from memory
};

const cairo_user_data_key_t faceRecordKey{};

void releaseFaceRecord(void* data)
{
    auto* record = static_cast<FaceRecord*>(data);
    FT_Done_Face(record->face);
    delete record;
}

// The cairo face over an open FreeType face (load flags 0), or 0 when cairo cannot make one.
jlong wrap(std::unique_ptr<FaceRecord> record)
{
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(record->face, 0);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(face, &faceRecordKey, record.get(), &releaseFaceRecord) !=
            CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        FT_Done_Face(record->face);
        return 0;
    }
    record.release();
    return native::toHandle(face);
}

} // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_tenvol_graphics_cairo_freetype_FontBridge_init(JNIEnv*, jclass)
{
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "Could not initialize freetype library\n");
        std::exit(1);
    }
}

// A file FreeType cannot open as a font gives 0, silently.
JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_freetype_FontBridge_loadFontFaceWithPath(JNIEnv* env,
                                                                                                jclass,
                                                                                                jstring path)
{
    return native::quietly(jlong{0}, [&] {
        auto record = std::make_unique<FaceRecord>();
        {
            const native::JniString file(env, path);
            if (FT_New_Face(library, file.utf8(), 0, &record->face) != 0)
                return jlong{0};
        }
        return wrap(std::move(record));
    });
}

// The face reads its own copy of the bytes: the array is given back at once.
JNIEXPORT jlong JNICALL
Java_com_tenvol_graphics_cairo_freetype_FontBridge_loadFontFaceWithData(JNIEnv* env, jclass, jbyteArray data)
{
    return native::quietly(jlong{0}, [&] {
        const jsize length = env->GetArrayLength(data);
        auto record = std::make_unique<FaceRecord>();
        record->bytes = std::make_unique<FT_Byte[]>(static_cast<std::size_t>(length));
        env->GetByteArrayRegion(data, 0, length, reinterpret_cast<jbyte*>(record->bytes.get()));
        if (FT_New_Memory_Face(library, record->bytes.get(), length, 0, &record->face) != 0) {
            std::fprintf(stderr, "Could not create font face from data.\n");
            return jlong{0};
        }
        return wrap(std::move(record));
    });
}

} // extern "C"
