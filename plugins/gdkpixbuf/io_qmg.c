/* The QMG loader for GdkPixbuf: gdk-pixbuf-query-loaders finds it in the
 * loaders folder, and every program that reads through GdkPixbuf (Eye of
 * GNOME, gdk-pixbuf-thumbnailer, GTK) opens QMG files with it.
 *
 * QMG has no magic number, so the loader offers no pattern: GdkPixbuf
 * chooses it by the MIME type image/x-qmg, which the shared MIME database
 * gives files named *.qmg.
 *
 * Loading is incremental: bytes come as they arrive, the size is announced
 * as soon as the header (and palette) are in, and a smaller size asked for
 * then is made by the library's reduced decode, not by scaling the whole
 * picture afterwards. A whole-file load is a loop over the same calls. */
#include <stdio.h>
#include <string.h>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include "plugin_size.h"
#include "libqmg/qmg.h"

/* A whole-file load reads the file in pieces of this size. */
#define QMG_READ_PIECE_SIZE 65536

typedef struct QmgLoad {
    GdkPixbufModuleSizeFunc size_func;
    GdkPixbufModulePreparedFunc prepared_func;
    GdkPixbufModuleUpdatedFunc updated_func;
    gpointer user_data;
    qmg_decoder* decoder;
    qmg_info info;
    int header_read;
    int size_only; /* the size callback asked for no pixels */
    GdkPixbuf* pixbuf;
    qmg_rows rows;
} QmgLoad;

static void SetLoadError(GError** error, qmg_status status) {
    g_set_error(error, GDK_PIXBUF_ERROR,
                status == QMG_ERR_MEMORY ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                         : GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "QMG: %s", qmg_strerror(status));
}

static void FreeLoad(QmgLoad* load) {
    if (load->pixbuf != NULL) {
        g_object_unref(load->pixbuf);
        load->pixbuf = NULL;
    }
    qmg_decoder_free(load->decoder);
    g_free(load);
}

static gpointer BeginLoad(GdkPixbufModuleSizeFunc size_func,
                          GdkPixbufModulePreparedFunc prepared_func,
                          GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data,
                          GError** error) {
    QmgLoad* load = g_new0(QmgLoad, 1);
    load->size_func = size_func;
    load->prepared_func = prepared_func;
    load->updated_func = updated_func;
    load->user_data = user_data;
    load->info.struct_size = sizeof load->info;
    load->decoder = qmg_decoder_new();
    if (load->decoder == NULL) {
        SetLoadError(error, QMG_ERR_MEMORY);
        g_free(load);
        return NULL;
    }
    return load;
}

/* Once the header is in: asks the client for the size it wants, makes the
 * pixbuf of that size (or of the picture's, which the loader then scales)
 * and announces it. */
static gboolean PreparePixbuf(QmgLoad* load, GError** error) {
    int width = (int)load->info.width, height = (int)load->info.height;
    if (load->info.width > G_MAXINT || load->info.height > G_MAXINT) {
        SetLoadError(error, QMG_ERR_IMAGE_SIZE);
        return FALSE;
    }
    if (load->size_func != NULL)
        load->size_func(&width, &height, load->user_data);
    if (width == 0 || height == 0) {
        load->size_only = 1;
        return TRUE;
    }
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    options.layout = QMG_LAYOUT_RGB;
    if (width > 0 && height > 0 &&
        QmgPluginReduces(&load->info, (uint32_t)width, (uint32_t)height)) {
        options.width = (uint32_t)width;
        options.height = (uint32_t)height;
    } else {
        options.width = load->info.width;
        options.height = load->info.height;
    }
    const int rowstride = gdk_pixbuf_calculate_rowstride(GDK_COLORSPACE_RGB, FALSE, 8,
                                                         (int)options.width, (int)options.height);
    if (rowstride <= 0 || !QmgPluginFits(options.width, options.height, 3, (uint64_t)rowstride,
                                         QMG_PLUGIN_MAX_OUTPUT_BYTES)) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "QMG: %s: a picture of %u x %u is too large to load at full size",
                    qmg_strerror(QMG_ERR_LIMIT), load->info.width, load->info.height);
        return FALSE;
    }
    qmg_status status = qmg_decoder_start(load->decoder, &options);
    if (status != QMG_OK) {
        SetLoadError(error, status);
        return FALSE;
    }
    load->pixbuf =
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, (int)options.width, (int)options.height);
    if (load->pixbuf == NULL) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "QMG: not enough memory for a picture of %u x %u", options.width,
                    options.height);
        return FALSE;
    }
    load->rows.data = gdk_pixbuf_get_pixels(load->pixbuf);
    load->rows.stride = gdk_pixbuf_get_rowstride(load->pixbuf);
    load->rows.rows = options.height;
    load->rows.pos = 0;
    if (load->prepared_func != NULL)
        load->prepared_func(load->pixbuf, NULL, load->user_data);
    return TRUE;
}

/* Decodes what `input` holds into the pixbuf and tells the client which
 * rows are new. */
static gboolean DecodeRows(QmgLoad* load, qmg_input* input, GError** error) {
    const uint32_t first = load->rows.pos;
    const qmg_status status = qmg_decoder_rows(load->decoder, input, &load->rows);
    if (status != QMG_OK && status != QMG_NEED_INPUT) {
        SetLoadError(error, status);
        return FALSE;
    }
    if (load->rows.pos > first && load->updated_func != NULL)
        load->updated_func(load->pixbuf, 0, (int)first, gdk_pixbuf_get_width(load->pixbuf),
                           (int)(load->rows.pos - first), load->user_data);
    return TRUE;
}

static gboolean LoadIncrement(gpointer context, const guchar* buffer, guint size, GError** error) {
    QmgLoad* load = context;
    qmg_input input = {buffer, size, 0, 0};
    if (load->size_only)
        return TRUE;
    if (!load->header_read) {
        const qmg_status status = qmg_decoder_read_header(load->decoder, &input, &load->info);
        if (status == QMG_NEED_INPUT)
            return TRUE;
        if (status != QMG_OK) {
            SetLoadError(error, status);
            return FALSE;
        }
        load->header_read = 1;
        if (!PreparePixbuf(load, error))
            return FALSE;
        if (load->size_only)
            return TRUE;
    }
    return DecodeRows(load, &input, error);
}

/* The end of the bytes: a header still incomplete is its failure; rows
 * that no record reached are completed as uncovered pixels. */
static gboolean StopLoad(gpointer context, GError** error) {
    QmgLoad* load = context;
    gboolean ok = TRUE;
    qmg_input end = {NULL, 0, 0, 1};
    if (!load->size_only) {
        if (!load->header_read) {
            qmg_info info = QMG_INFO_INIT;
            SetLoadError(error, qmg_decoder_read_header(load->decoder, &end, &info));
            ok = FALSE;
        } else if (!qmg_decoder_done(load->decoder)) {
            ok = DecodeRows(load, &end, error);
        }
    }
    FreeLoad(load);
    return ok;
}

/* A whole file, read in pieces through the incremental calls at the
 * picture's own size. */
static GdkPixbuf* LoadFile(FILE* file, GError** error) {
    QmgLoad* load = BeginLoad(NULL, NULL, NULL, NULL, error);
    if (load == NULL)
        return NULL;
    guchar* piece = g_malloc(QMG_READ_PIECE_SIZE);
    gboolean ok = TRUE;
    size_t got;
    while (ok && (got = fread(piece, 1, QMG_READ_PIECE_SIZE, file)) > 0)
        ok = LoadIncrement(load, piece, (guint)got, error);
    g_free(piece);
    if (ok && ferror(file)) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                    "QMG: the file could not be read");
        ok = FALSE;
    }
    GdkPixbuf* pixbuf = load->pixbuf != NULL ? g_object_ref(load->pixbuf) : NULL;
    if (!ok) {
        FreeLoad(load);
    } else if (!StopLoad(load, error)) {
        ok = FALSE;
    }
    if (!ok && pixbuf != NULL) {
        g_object_unref(pixbuf);
        pixbuf = NULL;
    }
    return pixbuf;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
    module->load = LoadFile;
    module->begin_load = BeginLoad;
    module->stop_load = StopLoad;
    module->load_increment = LoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
    static GdkPixbufModulePattern signature[] = {{NULL, NULL, 0}};
    static gchar* mime_types[] = {"image/x-qmg", NULL};
    static gchar* extensions[] = {"qmg", NULL};

    info->name = "qmg";
    info->signature = signature;
    info->description = "QMG picture";
    info->mime_types = mime_types;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = "other";
}
