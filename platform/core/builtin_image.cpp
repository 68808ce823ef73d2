// "plugin:image|...": images the page makes from RGBA pixels, from encoded
// bytes or from a file, held in its resource table.
#include "builtin_support.hpp"

namespace korvo::detail {
namespace {

template <class F>
void add_image(App& app, CommandCall& call, F make) {
  auto caller = caller_window(app, call);
  if (!caller) return reject_invoke(call, caller.error().message);
  Result<OwnedIconImage> image = make();
  if (!image) return reject_invoke(call, image.error().message);
  auto shared = std::make_shared<const OwnedIconImage>(std::move(image).value());
  resolve_invoke_json(call, (*caller)->resources.add(ImageResource(std::move(shared))));
}

template <class F>
void with_image(App& app, CommandCall& call, F f) {
  auto rid = rid_arg(call);
  if (!rid) return reject_invoke(call, rid.error().message);
  auto caller = caller_window(app, call);
  if (!caller) return reject_invoke(call, caller.error().message);
  auto image = (*caller)->resources.get_as<ImageResource>(*rid, "an image");
  if (!image) return reject_invoke(call, image.error().message);
  f(***image);
}

}  // namespace

const CommandTable& image_commands() {
  static const CommandTable table = {
      {"from_bytes",
       [](App& app, CommandCall& call) {
         add_image(app, call, [&]() -> Result<OwnedIconImage> {
           auto bytes = KORVO_TRY(command_arg_json(call, "bytes"));
           return image_from_bytes(app, call, "bytes", bytes);
         });
       }},
      {"from_path",
       [](App& app, CommandCall& call) {
         add_image(app, call, [&]() -> Result<OwnedIconImage> {
           auto path = KORVO_TRY(command_arg_text(call, "path"));
           return image_from_path(app, path);
         });
       }},
      {"new",
       [](App& app, CommandCall& call) {
         add_image(app, call, [&]() -> Result<OwnedIconImage> {
           auto rgba = KORVO_TRY(command_arg_json(call, "rgba"));
           auto width = KORVO_TRY(command_arg_json(call, "width"));
           auto height = KORVO_TRY(command_arg_json(call, "height"));
           return image_from_rgba(call, rgba, width, height);
         });
       }},
      {"rgba",
       [](App& app, CommandCall& call) {
         with_image(app, call, [&](const OwnedIconImage& image) { resolve_invoke_json(call, Json(image.rgba)); });
       }},
      {"size",
       [](App& app, CommandCall& call) {
         with_image(app, call, [&](const OwnedIconImage& image) {
           resolve_invoke_json(call, Json{{"width", image.width}, {"height", image.height}});
         });
       }},
  };
  return table;
}

}  // namespace korvo::detail
