/*
 * Reads all bytes of a file, or of standard input for "-", through one QFile; if opening fails, it
 * prints the path and QFile's reason and returns nothing.
 */
#include "input.h"

#include <QFile>
#include <cstdio>

namespace tavrix::tool {

std::optional<std::string> ReadInput(const QString& path) {
  QFile file;
  // The comma operator names the file before opening it.
  const bool opened = path == QLatin1String("-")
                          ? file.open(stdin, QIODevice::ReadOnly)
                          : (file.setFileName(path), file.open(QIODevice::ReadOnly));
  if (!opened) {
    std::fprintf(stderr, "tavrix_tool: cannot read %s: %s\n", path.toLocal8Bit().constData(),
                 file.errorString().toLocal8Bit().constData());
    return std::nullopt;
  }
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace tavrix::tool
