// The smart-routing table files: one CIDR per line, replaced whole so that a
// reader never sees half a table.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrix::client {

// Replaces the file with `text` through a temporary file beside it (flushed
// to disk, then renamed over the target); creates the folder when missing.
// Throws std::runtime_error when the file cannot be written.
void writeReplacing(const QString& path, const QByteArray& text);
// Removes the file when it exists; throws when it exists and stays.
void removeIfPresent(const QString& path);

// The file's lines, normalised and aggregated; none when the file is missing.
// Throws std::runtime_error when it exists but cannot be read.
std::vector<std::string> readTableFile(const QString& path);
// The file exists, is longer than 1 byte and gives at least one entry.
bool tableFileUsable(const QString& path);

// readTableFile with a memory of the files already read: a file is read again
// only when it is another file (files are replaced by renaming, so a new
// table has a new inode) or its size or modification time changed.
class TableFileCache {
 public:
  const std::vector<std::string>& read(const QString& path);
  bool usable(const QString& path);

 private:
  struct Entry {
    unsigned long long device = 0, inode = 0;
    long long size = -1, mtimeNs = 0;
    std::vector<std::string> table;
  };
  std::unordered_map<std::string, Entry> entries_;
};

// The lines joined by "\n", no final line feed.
QByteArray joinLines(const std::vector<std::string>& lines);

}  // namespace tavrix::client
