/*
 * Gives different spellings of one path a single cached QFileInfo, made on first use.
 */
#include "parsers/image_svg_cache.h"

#include <QDir>

namespace qm {

std::string normalizedAbsolutePath(const std::string& path) {
    const QString p = QString::fromStdString(path);
    return QDir::cleanPath(QDir::isAbsolutePath(p) ? p : QDir::current().absoluteFilePath(p)).toStdString();
}

LruCache<std::string, QFileInfo>& svgFileCache() {
    static LruCache<std::string, QFileInfo> cache(kSvgFileCacheSize);
    return cache;
}

// The reference points into the cache, so it lasts only until later lookups evict that entry.
const QFileInfo& svgFile(const std::string& path) {
    const std::string key = normalizedAbsolutePath(path);
    return svgFileCache().getOrPut(key, [&key] { return QFileInfo(QString::fromStdString(key)); });
}

}  // namespace qm
