// Encoded images (PNG, and whatever else GdkPixbuf's loaders read) to RGBA
// pixels. The size is known from the header before any pixel is decoded, so
// an oversized picture is refused before it takes memory.
#include "gtk_internal.hpp"

namespace korvo::gtk {
namespace {

struct Limit {
  std::uint64_t max_pixels;
  bool too_large = false;
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* limit = static_cast<Limit*>(data);
  if (width <= 0 || height <= 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > limit->max_pixels) {
    limit->too_large = true;
    // Whatever the loader still decodes goes into a single pixel.
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

}  // namespace

Result<OwnedIconImage> decode_image(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  Limit limit{max_pixels};
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &limit);
  GError* error = nullptr;
  // In pieces, so that the writing stops once the header has told the size.
  constexpr std::size_t kPiece = 64 * 1024;
  gboolean ok = TRUE;
  for (std::size_t done = 0; ok && done < bytes.size() && !limit.too_large; done += kPiece)
    ok = gdk_pixbuf_loader_write(loader, bytes.data() + done, std::min(kPiece, bytes.size() - done), &error);
  ok = ok && !limit.too_large;
  if (!gdk_pixbuf_loader_close(loader, ok ? &error : nullptr)) ok = FALSE;
  std::string reason = limit.too_large ? "the image is too large" : error ? error->message : "the image cannot be read";
  g_clear_error(&error);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!pixbuf) {
    g_object_unref(loader);
    return Error{"cannot decode the image: " + reason};
  }
  // Every picture becomes 8-bit RGBA, with an opaque alpha where it has none.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  g_object_unref(loader);
  if (!rgba) return Error{"cannot decode the image: " + reason};
  const auto width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  const auto height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  OwnedIconImage out{{}, width, height};
  out.rgba.resize(std::size_t{4} * width * height);
  for (std::uint32_t row = 0; row < height; ++row)
    std::copy_n(pixels + row * stride, std::size_t{4} * width, out.rgba.begin() + std::ptrdiff_t(row) * 4 * width);
  g_object_unref(rgba);
  return out;
}

}  // namespace korvo::gtk
