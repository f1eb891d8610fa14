/*
 * Takes over the preference and secret-store files from one earlier installation folder that sits
 * next to the current application-support folder. Sibling folders are picked by name, tried newest
 * first, and the first one holding either file is the only one used. Files are copied when the
 * current folder lacks them; existing preferences only gain top-level members they lack. Copy
 * failures throw, while a failed preference merge leaves the current file unchanged.
 */
#include "core/legacy_migration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "core/preferences.h"
#include "core/secret_store.h"
#include "platform/files.h"

namespace tavrix::client {
namespace {

bool readJsonObjectFile(const QString& path, QJsonObject* out) {
  QFile f(path);
  // Returns false on open failure, invalid JSON or a non-object, leaving *out untouched.
  if (!f.open(QIODevice::ReadOnly)) return false;
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return false;
  *out = doc.object();
  return true;
}

// A legacy file is copied whole and private (0600): readers see the old or
// the new file, never a part.
void copyFile(const QString& from, const QString& to) {
  QFile src(from);
  if (!src.open(QIODevice::ReadOnly)) {
    throw std::runtime_error(("Failed to copy " + from + ": " + src.errorString()).toStdString());
  }
  const QByteArray bytes = src.readAll();
  // Read errors are checked separately from open errors, so a partial read never reaches the copy.
  if (src.error() != QFileDevice::NoError) {
    throw std::runtime_error(("Failed to copy " + from + ": " + src.errorString()).toStdString());
  }
  const tavrix::Status written = platform::ReplaceFileAtomically(
      QFile::encodeName(to).toStdString(),
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), 0600);
  if (!written.ok()) {
    throw std::runtime_error(
        ("Failed to copy " + from + " to " + to + ": " + QString::fromStdString(written.error()))
            .toStdString());
  }
}

}  // namespace

void migrateLegacyDirectories(const QString& appSupportDir) {
  const QString prefsName = QString::fromLatin1(Preferences::kFileName);
  const QString secretName = QString::fromLatin1(kSecretStoreFileName);
  QDir current(appSupportDir);
  // The current folder is created when missing, so the sibling listing below always has a parent
  // to start from.
  if (!current.exists() && !QDir().mkpath(appSupportDir)) {
    throw std::runtime_error(("Failed to create " + appSupportDir).toStdString());
  }
  const QFileInfo currentInfo(current.absolutePath());
  // The folder's own last path component is the prefix for versioned siblings such as "<name>_v2".
  const QString name = currentInfo.fileName();
  const QDir parent = currentInfo.dir();
  if (!parent.exists())
    throw std::runtime_error(("Failed to list " + parent.absolutePath()).toStdString());

  static const QStringList kLegacyNames{
      QStringLiteral("korvel_desktop"), QStringLiteral("korvel_desktop_debug"),
      QStringLiteral("korvel_desktop_prod"), QStringLiteral("tvk_desktop_prod")};
  QFileInfoList candidates;
  const QFileInfoList entries =
      parent.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
  for (const QFileInfo& e : entries) {
    // The current folder itself is never a candidate.
    if (e.absoluteFilePath() == currentInfo.absoluteFilePath()) continue;
    const QString b = e.fileName();
    bool match = b.startsWith(name + QStringLiteral("_v"));
    for (const QString& legacy : kLegacyNames) {
      match = match || b == legacy || b.startsWith(legacy + QStringLiteral("_v"));
    }
    if (match) candidates.push_back(e);
  }
  if (candidates.isEmpty()) return;
  // Newest modification time comes first; stable sorting keeps listing order between equal times.
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });

  for (const QFileInfo& c : candidates) {
    const QString legacyPrefs = c.absoluteFilePath() + QLatin1Char('/') + prefsName;
    const QString legacySecret = c.absoluteFilePath() + QLatin1Char('/') + secretName;
    const bool hasPrefs = QFileInfo(legacyPrefs).isFile();
    const bool hasSecret = QFileInfo(legacySecret).isFile();
    // Folders with neither file are skipped, so an empty newer folder does not hide an older one
    // with data.
    if (!hasPrefs && !hasSecret) continue;

    const QString curPrefs = current.absoluteFilePath(prefsName);
    const QString curSecret = current.absoluteFilePath(secretName);
    if (hasPrefs) {
      if (!QFileInfo::exists(curPrefs)) {
        // copyFile throws on failure, and the exception propagates out of the migration.
        copyFile(legacyPrefs, curPrefs);
      } else {
        // Only members the current file lacks are added; errors leave it as is.
        QJsonObject mine, theirs;
        // Merging happens only when both files parse as JSON objects; otherwise the current
        // preferences stay as they are.
        if (readJsonObjectFile(curPrefs, &mine) && readJsonObjectFile(legacyPrefs, &theirs)) {
          bool added = false;
          for (auto it = theirs.begin(); it != theirs.end(); ++it) {
            // Keys already present are kept: mine {"a":1} and theirs {"a":2,"b":3} give
            // {"a":1,"b":3}.
            if (!mine.contains(it.key())) {
              mine.insert(it.key(), it.value());
              added = true;
            }
          }
          // The file is rewritten only when at least one member was added.
          if (added) {
            try {
              writeFileAtomically(curPrefs, QJsonDocument(mine).toJson(QJsonDocument::Compact));
            } catch (const std::exception&) {
            }
          }
        }
      }
    }
    // An existing secret store is never overwritten or merged.
    if (hasSecret && !QFileInfo::exists(curSecret)) copyFile(legacySecret, curSecret);
    // Only the first candidate with data is used; older candidates are not consulted.
    return;
  }
}

}  // namespace tavrix::client
