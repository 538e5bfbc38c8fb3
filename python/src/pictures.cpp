/*
 * Passes images between Python and the library in three ways: as a live view of a cImage's pixels,
 * as encoded JPEG or BMP bytes, and as new images loaded or derived from others. EnablePixelBuffer
 * must run first, because it stores the unwrap function the other paths call unchecked and puts
 * the two buffer callbacks in the wrapper type. Each view handed out adds to a count per image,
 * and CheckPixelsNotExported consults that count before a member that replaces pixel memory runs.
 * Long work drops the GIL once its Python arguments have been read and takes it back before
 * building the result.
 */
#include "pictures.h"

#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/imaging/dib/cImage.h"
#include "qor/imaging/io/Pictures.h"
#include "qor/imaging/io/picture_steps.h"
#include "qor/platform/gdi/Gdi.h"
#include "qor/platform/raster/HandleTable.h"
#include "values.h"

namespace qor::python {

namespace {

using ImagePtr = std::shared_ptr<cImage>;

// Null until EnablePixelBuffer sets it, and called with no null test.
const ObjectPtr* (*g_unwrap)(PyObject*) = nullptr;

// Buffers handed out per image: while one is held its pixel memory must stay where it is.
std::mutex g_exports_mutex;
// Keyed by object address. An entry exists only while its count is above zero, so presence alone
// means the pixels are held.
std::unordered_map<const Object*, int> g_exports;

// Hangs from Py_buffer::internal. The Py_buffer points into shape and strides instead of copying
// them, so this block must live until the release callback.
struct PixelView {
  Py_ssize_t shape[3];
  Py_ssize_t strides[3];
  // Serves only as the key for lowering the count on release; it owns nothing.
  const Object* image;
  // The pixels' owner, held for as long as the buffer: an image's handles end with its
  // thread, and an array may outlive both.
  raster::BitmapPtr bitmap;
};

// The bitmap selected into the image's context, looked up in this thread's handles: null
// when the image is empty or belongs to another thread.
raster::BitmapPtr SelectedBitmap(const cImage& image) {
  raster::HandleTable* table = raster::HandleTable::Current();
  const raster::DeviceContext* dc = table ? table->Dc(image.hdc()) : nullptr;
  return dc ? table->SharedBitmap(dc->bitmap) : nullptr;
}

// Accepts only a wrapper around a cImage used on its own thread. The shared pointer returned keeps
// the image alive while a caller works without the GIL.
std::shared_ptr<cImage> ImageArg(py::handle value) {
  const ObjectPtr* o = g_unwrap(value.ptr());
  auto image = o ? std::dynamic_pointer_cast<cImage>(*o) : nullptr;
  if (!image) Raise(err::kTypeMismatch, u"Se esperaba un cImage");
  CheckOwnerThread(*image);
  return image;
}

// The interpreter calls this from C, so each refusal sets a Python exception and returns -1
// instead of throwing. The count rises only at the very end, so a refused request leaves nothing
// to undo.
int GetPixelBuffer(PyObject* self, Py_buffer* view, int flags) {
  // The buffer protocol wants obj null on failure; it is set again only on success.
  view->obj = nullptr;
  const ObjectPtr* o = g_unwrap(self);
  auto* image = o ? dynamic_cast<cImage*>(o->get()) : nullptr;
  if (!image) {
    PyErr_SetString(PyExc_BufferError, "only a cImage has pixels");
    return -1;
  }
  if (image->OwnerThread() != std::this_thread::get_id()) {
    PyErr_SetString(PyExc_BufferError,
                    "the cImage belongs to another thread: take its pixels on the thread that made it");
    return -1;
  }
  if (image->hdc() == 0 || image->BitCount() != 24) {
    PyErr_SetString(PyExc_BufferError, "only a 24-bit cImage shares its pixels; qorbasic.pixels() copies other depths");
    return -1;
  }
  // PyBUF_STRIDES contains the PyBUF_ND bit as well, hence the comparison with the whole mask and
  // not a test for nonzero. A consumer that ignores strides would read the rows in the wrong
  // order.
  if ((flags & PyBUF_STRIDES) != PyBUF_STRIDES) {
    PyErr_SetString(PyExc_BufferError, "the pixels are bottom-up BGR rows: ask for a strided buffer, as NumPy does");
    return -1;
  }
  const Py_ssize_t width = image->Width();
  // Widened before the sign is changed, so that even the lowest 32-bit value can be negated.
  const Py_ssize_t height = image->Height() < 0 ? -Py_ssize_t{image->Height()} : image->Height();
  // Includes the row padding: a DIB row fills a multiple of 4 bytes, so 5 pixels take 16 bytes,
  // not 15.
  const Py_ssize_t stride = image->BytesPerScanLine();
  uint8_t* bits = image->DIBitsPtr();  // the image's own memory from here on, shared with nothing
  // Looked up after DIBitsPtr, so the comparison below is made with the memory that call settled
  // on.
  raster::BitmapPtr bitmap = SelectedBitmap(*image);
  // The bitmap held must be the one whose memory is shared (the one the image made and keeps
  // selected in its context).
  if (!bits || !bitmap || std::as_const(bitmap->pixels).data() != bits) {
    PyErr_SetString(PyExc_BufferError, "the cImage has no pixel memory");
    return -1;
  }
  // A positive height is shown with a negative row stride, a negative height with a positive one.
  // For 4 × 2 pixels with a stride of 12, the view starts at byte 12 + 2 = 14: red, green and blue
  // of the first pixel are at 14, 13 and 12, and the second row starts at 2. The allocation is
  // nothrow because no C++ exception may cross into the interpreter.
  auto* pv = new (std::nothrow)
      PixelView{{height, width, 3}, {image->Height() < 0 ? stride : -stride, 3, -1}, image, std::move(bitmap)};
  if (!pv) {
    PyErr_NoMemory();
    return -1;
  }
  // The first row shown is the last in memory (bottom-up), and red is the third byte of a pixel.
  view->buf = bits + (image->Height() < 0 ? 0 : (height - 1) * stride) + 2;
  // The view owns a reference to the wrapper, which PyBuffer_Release gives back.
  view->obj = self;
  Py_INCREF(self);
  // The logical size, without padding: 5 × 3 pixels give 45 bytes although the rows occupy 48.
  view->len = height * width * 3;
  view->itemsize = 1;
  view->readonly = 0;
  // A null format means unsigned bytes to the consumer, so the layout is the same either way.
  view->format = (flags & PyBUF_FORMAT) == PyBUF_FORMAT ? const_cast<char*>("B") : nullptr;
  view->ndim = 3;
  view->shape = pv->shape;
  view->strides = pv->strides;
  view->suboffsets = nullptr;
  view->internal = pv;
  std::lock_guard lock(g_exports_mutex);
  ++g_exports[image];
  return 0;
}

// Lowers the count before freeing the block that holds its key. Deleting the block also drops the
// hold on the bitmap. The reference in view->obj is left alone, since the interpreter releases it
// after this returns.
void ReleasePixelBuffer(PyObject*, Py_buffer* view) {
  auto* pv = static_cast<PixelView*>(view->internal);
  {
    std::lock_guard lock(g_exports_mutex);
    if (--g_exports[pv->image] == 0) g_exports.erase(pv->image);
  }
  delete pv;
}

bool Exported(const Object& object) {
  std::lock_guard lock(g_exports_mutex);
  return g_exports.count(&object) != 0;
}

// Swaps the outer bytes, as a COLORREF has red lowest: 0x112233 becomes 0x332211. Values above
// 0xFFFFFF raise.
gdi::ColorRef ColorRefOf(uint32_t rgb) {
  if (rgb > 0xFFFFFF) Raise(err::kInvalidPropertyValue, u"El fondo es un color 0xRRGGBB");
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// Encoding ---------------------------------------------------------------------------------

std::array<int32_t, 6> SamplingOf(const std::string& text) {
  const std::optional<std::array<int32_t, 6>> f = ParseSamplingText(text);
  if (!f) Raise(err::kInvalidArgument, u"El muestreo es H1xV1,H2xV2,H3xV3 (como 2x2,1x1,1x1) o grey");
  return *f;
}

/// The JPEG file of an array of height × width × 3 bytes in RGB order. Rows whose pixels are
/// packed (any row stride, bottom-up too) are read where they lie; other layouts are packed first.
std::vector<uint8_t> EncodeArray(py::handle value, const JpegSettings& settings) {
  Py_buffer view;
  // Asks for strides and format but not for write access, so read-only arrays are accepted.
  if (PyObject_GetBuffer(value.ptr(), &view, PyBUF_RECORDS_RO) != 0) throw py::error_already_set();
  // Declared before the GIL is dropped below, so it is destroyed after the GIL is back, which
  // PyBuffer_Release needs. It also covers the throws in between.
  struct Release {
    Py_buffer* v;
    ~Release() { PyBuffer_Release(v); }
  } release{&view};
  // A missing format counts as "B". Four channels, signed bytes and floats are all refused here.
  if (view.ndim != 3 || view.shape[2] != 3 || view.itemsize != 1 || view.suboffsets ||
      (view.format && std::strcmp(view.format, "B") != 0)) {
    throw py::type_error("an image array is height × width × 3 of uint8 (RGB)");
  }
  const Py_ssize_t h = view.shape[0], w = view.shape[1];
  // Must come before the casts to int32_t below, which would cut larger sizes short.
  if (h <= 0 || w <= 0 || h > INT32_MAX || w > INT32_MAX) Raise(err::kInvalidArgument, u"La imagen no tiene píxeles");
  PixelRows rows{static_cast<const uint8_t*>(view.buf), static_cast<int32_t>(w), static_cast<int32_t>(h),
                 view.strides[0], PixelOrder::Rgb};
  // No Python call may follow in this function; the held view keeps the memory in place meanwhile.
  py::gil_scoped_release unlocked;
  // Only the pixel and channel strides matter here, as the encoder takes the row stride. An array
  // over a cImage's own pixels has a channel stride of -1, so it goes through the packing loop.
  if (view.strides[1] == 3 && view.strides[2] == 1) return EncodeJpeg(rows, settings);
  std::vector<uint8_t> packed(static_cast<size_t>(h) * static_cast<size_t>(w) * 3);
  uint8_t* out = packed.data();
  for (Py_ssize_t y = 0; y < h; ++y) {
    const uint8_t* in = rows.top + y * view.strides[0];
    // The strides are signed, so a mirrored array simply walks backwards through its memory.
    for (Py_ssize_t x = 0; x < w; ++x, in += view.strides[1], out += 3) {
      out[0] = in[0];
      out[1] = in[view.strides[2]];
      out[2] = in[2 * view.strides[2]];
    }
  }
  rows.top = packed.data();
  rows.stride = w * 3;
  return EncodeJpeg(rows, settings);
}

py::bytes EncodeBmp(const cImage& image) {
  const platform::Bmp24File file = Bmp24FileOf(image);
  std::string out;
  out.reserve(file.header.size() + file.rows.size());
  out.append(reinterpret_cast<const char*>(file.header.data()), file.header.size());
  out.append(reinterpret_cast<const char*>(file.rows.data()), file.rows.size());
  return py::bytes(out);
}

}  // namespace

// The type must be a heap type, since it is cast to PyHeapTypeObject. Subclasses inherit these
// slots when they are created, so this has to run before any of them is.
void EnablePixelBuffer(py::handle wrapper_type, const ObjectPtr* (*unwrap)(PyObject*)) {
  g_unwrap = unwrap;
  auto* type = reinterpret_cast<PyHeapTypeObject*>(wrapper_type.ptr());
  type->ht_type.tp_as_buffer = &type->as_buffer;
  type->as_buffer.bf_getbuffer = GetPixelBuffer;
  type->as_buffer.bf_releasebuffer = ReleasePixelBuffer;
}

void CheckPixelsNotExported(const Object& object, const Member& member) {
  // Matched exactly, case included, against the name in the class table and not the caller's
  // spelling. A new member that replaces pixel memory has to be added here.
  static const char* const kReallocating[] = {"Create", "CopyStdPicture", "CopyHDC"};
  // The type test comes first, so other objects never take the lock.
  if (!dynamic_cast<const cImage*>(&object) || !Exported(object)) return;
  for (const char* name : kReallocating) {
    if (member.name == name) {
      throw py::buffer_error("the image's pixels are held by a buffer (a NumPy array): release it before " +
                             member.name);
    }
  }
}

void InitPictures(py::module_& m) {
  m.def(
      "load_picture",
      [](const std::string& path, uint32_t background) {
        ImageLoadOptions options;
        options.background = ColorRefOf(background);
        ImagePtr image;
        {
          // The path is already a std::string, so nothing in this block touches Python. The
          // wrapper is made after the block, with the GIL held again.
          py::gil_scoped_release unlocked;
          image = LoadImage(FromUtf8(path), options);
        }
        return FromVariant(Variant(image));
      },
      py::arg("path"), py::arg("background") = 0xF0F0F0,
      "A picture file (PNG, BMP, GIF, JPEG or ICO, known by its content) as a cImage. Transparent\n"
      "pixels are composited over background (0xRRGGBB). Errors: 53 or 76 for a missing file or\n"
      "folder, 481 for a file that is not a picture it can read or is above the pixel limit.");
  m.def(
      "encode_jpeg",
      [](py::handle picture, int quality, const std::string& sampling, py::object comment, py::object threads) {
        JpegSettings s;
        if (quality < 1 || quality > 100) Raise(err::kInvalidArgument, u"La calidad va de 1 a 100");
        s.quality = quality;
        s.sampling = SamplingOf(sampling);
        // Goes through str(), so any object with a text form is accepted.
        if (!comment.is_none()) s.comment = ToText(py::str(comment));
        if (!threads.is_none()) {
          s.threads = threads.cast<int>();
          if (s.threads < 1 || s.threads > 256) Raise(err::kInvalidArgument, u"Los hilos van de 1 a 256");
        }
        std::vector<uint8_t> bytes;
        // Any library object takes this branch, so one that is not an image gets ImageArg's type
        // error instead of being tried as an array.
        if (g_unwrap(picture.ptr())) {
          ImagePtr image = ImageArg(picture);
          py::gil_scoped_release unlocked;
          bytes = EncodeJpeg(*image, s);
        } else {
          // Called with the GIL held, because EncodeArray needs it to take the view and drops it
          // itself.
          bytes = EncodeArray(picture, s);
        }
        return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      },
      py::arg("picture"), py::arg("quality") = 75, py::arg("sampling") = "2x2,1x1,1x1", py::arg("comment") = py::none(),
      py::arg("threads") = py::none(),
      "The JPEG file of a cImage or of an array of height × width × 3 uint8 (RGB), as bytes.\n"
      "quality 1 to 100; sampling \"H1xV1,H2xV2,H3xV3\" (factors 1 to 4) or \"grey\" for one\n"
      "component; comment in Windows-1252; threads 1 to 256 (None: every core from a megapixel up).\n"
      "The bytes are the same whatever the thread count.");
  m.def(
      "_luminance",
      [](py::handle picture) {
        ImagePtr image = ImageArg(picture);
        ImagePtr out;
        {
          py::gil_scoped_release unlocked;
          out = LuminanceImage(*image);
        }
        return FromVariant(Variant(out));
      },
      "A 24-bit grey copy: Y = 0.299 R + 0.587 G + 0.114 B, rounded.");
  m.def(
      "_save_file_bytes",
      [](const py::bytes& data, const std::string& path, bool replace) {
        // A view into the bytes object, taken before the GIL is dropped. Bytes are immutable and
        // the caller holds the argument during the call, so it stays valid.
        const std::string_view bytes = data;
        py::gil_scoped_release unlocked;
        SaveFileBytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), FromUtf8(path),
                      replace ? Overwrite::Replace : Overwrite::Never);
      },
      "Writes bytes as a file through a temporary file renamed into place (58 for an existing\n"
      "file unless replace, 76 for a missing folder).");
  m.def(
      "_encode_bmp",
      [](py::handle picture) {
        ImagePtr image = ImageArg(picture);
        return EncodeBmp(*image);
      },
      "The 24-bit BMP file of a cImage, as bytes.");
}

}  // namespace qor::python
