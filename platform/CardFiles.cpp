#include "platform/CardFiles.h"

namespace kr7314 {

CardWriteResult WriteCardFile(std::span<const std::string> folders, const std::string& name,
                              std::string_view bytes) {
  CardFileWriter writer;
  if (const auto opened = writer.Open(folders, name); opened != CardWriteResult::Ok) return opened;
  writer.Append(bytes);  // a lost piece spoils the writer: Commit then says so
  return writer.Commit();
}

}  // namespace kr7314
