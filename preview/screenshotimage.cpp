/*
 * Recognises JPEG and PNG by signature, decodes them within a size limit and scales wide pictures
 * down.
 */
#include "preview/screenshotimage.h"

#include <QBuffer>
#include <QImageReader>

namespace screenshot {

Format formatOf(const QByteArray &bytes)
{
    if (bytes.startsWith(QByteArray::fromRawData("\xFF\xD8\xFF", 3)))
        return Format::Jpeg;
    if (bytes.startsWith(QByteArray::fromRawData("\x89PNG\r\n\x1A\n", 8)))
        return Format::Png;
    return Format::Unknown;
}

QImage decode(const QByteArray &bytes)
{
    const Format format = formatOf(bytes);
    if (format == Format::Unknown)
        return QImage();
    QByteArray data(bytes); // shared, never copied: the buffer only reads
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer, format == Format::Jpeg ? "jpeg" : "png");
    // Both detections are turned off, so the reader stays with the format named above.
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    // The size is asked for before any pixels are decoded, so an oversized picture is refused
    // early.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > kMaxSide || size.height() > kMaxSide)
        return QImage();
    QImage picture;
    if (!reader.read(&picture) || picture.size() != size)
        return QImage();
    return picture;
}

QImage fitToWindow(const QImage &picture, const QSize &pictureSize)
{
    if (picture.isNull() || pictureSize.width() <= 0 || pictureSize.height() <= 0
        || picture.width() <= pictureSize.width())
        return picture;
    // A 1920 by 1080 picture for a 960 by 540 window becomes exactly 960 by 540; the aspect ratio
    // is not corrected here.
    return picture.scaled(pictureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace screenshot
