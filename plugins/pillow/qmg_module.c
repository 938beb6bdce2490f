/* pillow_qmg._qmg: the C side of the Pillow plugin, over libqmg.
 *
 *   read_header(data) -> (depth, width, height, header_size)
 *   cover_size((width, height), width, height) -> (width, height)
 *   decode(fp, rows, width, height, layout)
 *   encode(fp, width, height, depth, palette, pixels)
 *
 * decode() reads the whole file from fp (its read method, from the start)
 * and writes the rows straight into Pillow's image memory: `rows` is the
 * address of the image's table of row pointers (ImagingCore.unsafe_ptrs)
 * or a writable buffer of packed rows. encode() writes the header and the
 * records to fp (its write method) as they are made. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdint.h>
#include <string.h>

#include "plugin_size.h"
#include "libqmg/qmg.h"

/* The file is read in pieces of this size. */
#define READ_PIECE_SIZE ((Py_ssize_t)1 << 20)
/* Rows encoded in one call, and so written in one piece. */
#define ENCODE_ROWS 64

static PyObject* RaiseStatus(PyObject* type, qmg_status status) {
    PyErr_Format(type, "QMG: %s", qmg_strerror(status));
    return NULL;
}

static PyObject* ReadHeader(PyObject* self, PyObject* args) {
    Py_buffer data;
    (void)self;
    if (!PyArg_ParseTuple(args, "y*", &data))
        return NULL;
    qmg_info info = QMG_INFO_INIT;
    const qmg_status status = qmg_read_header(data.buf, (size_t)data.len, &info, NULL);
    PyBuffer_Release(&data);
    if (status != QMG_OK)
        return RaiseStatus(PyExc_ValueError, status);
    return Py_BuildValue("(iIIn)", info.depth, info.width, info.height,
                         (Py_ssize_t)info.header_size);
}

static PyObject* CoverSize(PyObject* self, PyObject* args) {
    qmg_info info = QMG_INFO_INIT;
    unsigned int width, height;
    uint32_t out_width, out_height;
    (void)self;
    if (!PyArg_ParseTuple(args, "(II)II", &info.width, &info.height, &width, &height))
        return NULL;
    QmgPluginCoverSize(&info, width, height, &out_width, &out_height);
    return Py_BuildValue("(II)", out_width, out_height);
}

/* Where the decoded rows go: Pillow's row pointers, or packed rows. */
typedef struct RowTarget {
    uint8_t** table; /* null: packed rows from `packed` */
    uint8_t* packed;
    ptrdiff_t row_bytes;
    uint32_t height;
} RowTarget;

/* Rows from `first` on that lie at one stride from each other in memory,
 * so that one call of the decoder fills them all. */
static uint32_t ContiguousRows(const RowTarget* target, uint32_t first) {
    if (target->table == NULL)
        return target->height - first;
    uint32_t count = 1;
    while (first + count < target->height &&
           target->table[first + count] == target->table[first] + count * target->row_bytes)
        ++count;
    return count;
}

static uint8_t* RowAt(const RowTarget* target, uint32_t row) {
    return target->table != NULL ? target->table[row] : target->packed + row * target->row_bytes;
}

/* Reads the next piece of fp into *piece (a new reference), and points
 * input at it; at the file's end the input is marked as ended. */
static int NextPiece(PyObject* fp, PyObject** piece, qmg_input* input) {
    Py_XDECREF(*piece);
    *piece = PyObject_CallMethod(fp, "read", "n", READ_PIECE_SIZE);
    if (*piece == NULL)
        return 0;
    if (!PyBytes_Check(*piece)) {
        PyErr_SetString(PyExc_TypeError, "QMG: the file's read() gave no bytes");
        return 0;
    }
    input->data = PyBytes_AS_STRING(*piece);
    input->size = (size_t)PyBytes_GET_SIZE(*piece);
    input->pos = 0;
    input->end = input->size == 0;
    return 1;
}

/* The library's calls that take time run without the interpreter's lock. */
static qmg_status RowsUnlocked(qmg_decoder* decoder, qmg_input* input, qmg_rows* rows) {
    qmg_status status;
    Py_BEGIN_ALLOW_THREADS status = qmg_decoder_rows(decoder, input, rows);
    Py_END_ALLOW_THREADS return status;
}

static qmg_status EncodeUnlocked(qmg_encoder* encoder, const uint8_t* rows, ptrdiff_t stride,
                                 uint32_t count, uint8_t* out, size_t* written) {
    qmg_status status;
    Py_BEGIN_ALLOW_THREADS status = qmg_encoder_rows(encoder, rows, stride, count, out, written);
    Py_END_ALLOW_THREADS return status;
}

static int DecodeFile(PyObject* fp, qmg_decoder* decoder, const RowTarget* target,
                      const qmg_decode_options* options) {
    PyObject* piece = NULL;
    qmg_input input = {NULL, 0, 0, 0};
    qmg_info info = QMG_INFO_INIT;
    qmg_status status;
    int ok = 0;
    while ((status = qmg_decoder_read_header(decoder, &input, &info)) == QMG_NEED_INPUT &&
           !input.end) {
        if (!NextPiece(fp, &piece, &input))
            goto done;
    }
    if (status == QMG_OK)
        status = qmg_decoder_start(decoder, options);
    if (status != QMG_OK) {
        RaiseStatus(PyExc_OSError, status);
        goto done;
    }
    for (uint32_t first = 0; first < target->height;) {
        qmg_rows rows = {RowAt(target, first), target->row_bytes, ContiguousRows(target, first), 0};
        while ((status = RowsUnlocked(decoder, &input, &rows)) == QMG_NEED_INPUT) {
            if (!NextPiece(fp, &piece, &input))
                goto done;
        }
        if (status != QMG_OK) {
            RaiseStatus(PyExc_OSError, status);
            goto done;
        }
        first += rows.rows;
    }
    ok = 1;
done:
    Py_XDECREF(piece);
    return ok;
}

static PyObject* Decode(PyObject* self, PyObject* args) {
    PyObject *fp, *rows;
    unsigned int width, height;
    int layout;
    (void)self;
    if (!PyArg_ParseTuple(args, "OOIIi", &fp, &rows, &width, &height, &layout))
        return NULL;
    const int pixel_bytes = qmg_layout_bytes((qmg_layout)layout);
    if (pixel_bytes == 0 || width == 0 || height == 0)
        return RaiseStatus(PyExc_ValueError, QMG_ERR_ARGUMENT);

    RowTarget target = {NULL, NULL, (ptrdiff_t)width * pixel_bytes, height};
    Py_buffer packed = {0};
    if (PyLong_Check(rows)) {
        target.table = PyLong_AsVoidPtr(rows);
        if (target.table == NULL)
            return PyErr_Occurred() ? NULL : RaiseStatus(PyExc_ValueError, QMG_ERR_ARGUMENT);
    } else {
        if (PyObject_GetBuffer(rows, &packed, PyBUF_WRITABLE) != 0)
            return NULL;
        if (packed.len < (Py_ssize_t)target.row_bytes * (Py_ssize_t)height) {
            PyBuffer_Release(&packed);
            return RaiseStatus(PyExc_ValueError, QMG_ERR_ARGUMENT);
        }
        target.packed = packed.buf;
    }

    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    options.layout = (qmg_layout)layout;
    options.width = width;
    options.height = height;
    qmg_decoder* decoder = qmg_decoder_new();
    int ok = 0;
    if (decoder == NULL)
        PyErr_NoMemory();
    else
        ok = DecodeFile(fp, decoder, &target, &options);
    qmg_decoder_free(decoder);
    if (target.packed != NULL)
        PyBuffer_Release(&packed);
    if (!ok)
        return NULL;
    Py_RETURN_NONE;
}

static int WriteBytes(PyObject* fp, const void* data, size_t size) {
    if (size == 0)
        return 1;
    PyObject* result = PyObject_CallMethod(fp, "write", "y#", (const char*)data, (Py_ssize_t)size);
    Py_XDECREF(result);
    return result != NULL;
}

static int EncodeRows(PyObject* fp, qmg_encoder* encoder, const uint8_t* pixels, ptrdiff_t stride,
                      uint32_t height) {
    const size_t bound = qmg_encode_bound(encoder, ENCODE_ROWS) + 4;
    uint8_t* out = PyMem_Malloc(bound);
    if (out == NULL) {
        PyErr_NoMemory();
        return 0;
    }
    int ok = 1;
    size_t written = 0;
    for (uint32_t row = 0; ok && row < height; row += ENCODE_ROWS) {
        const uint32_t count = height - row < ENCODE_ROWS ? height - row : ENCODE_ROWS;
        const qmg_status status =
            EncodeUnlocked(encoder, pixels + row * stride, stride, count, out, &written);
        if (status != QMG_OK) {
            RaiseStatus(PyExc_OSError, status);
            ok = 0;
        } else {
            ok = WriteBytes(fp, out, written);
        }
    }
    if (ok) {
        const qmg_status status = qmg_encoder_finish(encoder, out, &written);
        if (status != QMG_OK) {
            RaiseStatus(PyExc_OSError, status);
            ok = 0;
        } else {
            ok = WriteBytes(fp, out, written);
        }
    }
    PyMem_Free(out);
    return ok;
}

static PyObject* Encode(PyObject* self, PyObject* args) {
    PyObject* fp;
    unsigned int width, height;
    int depth;
    Py_buffer palette, pixels;
    (void)self;
    if (!PyArg_ParseTuple(args, "OIIiy*y*", &fp, &width, &height, &depth, &palette, &pixels))
        return NULL;
    PyObject* result = NULL;
    const ptrdiff_t stride = (ptrdiff_t)width * (depth == 8 ? 1 : 3);
    qmg_encoder* encoder = NULL;
    const qmg_status status = qmg_encoder_new(
        width, height, depth, depth == 8 && palette.len >= QMG_PALETTE_SIZE ? palette.buf : NULL,
        &encoder);
    if (status != QMG_OK) {
        RaiseStatus(PyExc_ValueError, status);
    } else if (pixels.len < (Py_ssize_t)stride * (Py_ssize_t)height) {
        RaiseStatus(PyExc_ValueError, QMG_ERR_ARGUMENT);
    } else {
        uint8_t header[QMG_HEADER_SIZE + QMG_PALETTE_SIZE];
        const size_t header_size = qmg_encoder_header(encoder, header);
        if (WriteBytes(fp, header, header_size) &&
            EncodeRows(fp, encoder, pixels.buf, stride, height)) {
            Py_INCREF(Py_None);
            result = Py_None;
        }
    }
    qmg_encoder_free(encoder);
    PyBuffer_Release(&palette);
    PyBuffer_Release(&pixels);
    return result;
}

static PyMethodDef Methods[] = {
    {"read_header", ReadHeader, METH_VARARGS,
     "read_header(data) -> (depth, width, height, header_size); ValueError when refused"},
    {"cover_size", CoverSize, METH_VARARGS,
     "cover_size((width, height), width, height): the smallest size of the picture's "
     "proportion that covers the size asked for, at most the picture's"},
    {"decode", Decode, METH_VARARGS,
     "decode(fp, rows, width, height, layout): the file's pixels into the rows"},
    {"encode", Encode, METH_VARARGS,
     "encode(fp, width, height, depth, palette, pixels): a QMG file written to fp"},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef Module = {PyModuleDef_HEAD_INIT,
                                    "_qmg",
                                    "QMG decoding and encoding over libqmg",
                                    -1,
                                    Methods,
                                    NULL,
                                    NULL,
                                    NULL,
                                    NULL};

PyMODINIT_FUNC PyInit__qmg(void) {
    PyObject* module = PyModule_Create(&Module);
    if (module == NULL)
        return NULL;
    if (PyModule_AddIntConstant(module, "LAYOUT_INDEX", QMG_LAYOUT_INDEX) != 0 ||
        PyModule_AddIntConstant(module, "LAYOUT_RGB", QMG_LAYOUT_RGB) != 0 ||
        PyModule_AddIntConstant(module, "LAYOUT_RGBA", QMG_LAYOUT_RGBA) != 0 ||
        PyModule_AddStringConstant(module, "library_version", qmg_version()) != 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
