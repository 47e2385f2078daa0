/*
 * Builds the client's icons by painting vector shapes onto transparent pixmaps at six fixed sizes,
 * 16 to 96 pixels, and collecting them in one QIcon. Each drawing is a function of a painter and a
 * square rectangle, with every coordinate a fraction of the rectangle's width or height, so one
 * drawing serves every size. The basic shapes (folder, arrow, tray, page) are combined by
 * drawGlyph() and by the public icon functions. fileIcon() first makes sure an icon theme can be
 * found, then asks the MIME database and the theme, and paints a page labelled with the extension
 * when neither has an icon.
 */
#include "client/ui/icons.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStandardPaths>
#include <functional>

#include "client/ui/skin.h"

namespace ravizo::client {

namespace {

using Drawing = std::function<void(QPainter&, const QRectF&)>;

// Renders the drawing at the sizes the windows ask for; QIcon scales between them.
QIcon drawnIcon(const Drawing& draw) {
    QIcon icon;
    // Each size is a separate pixmap; the transparent fill keeps everything the drawing leaves
    // unpainted see-through.
    for (int size : {16, 24, 32, 48, 64, 96}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter, QRectF(0, 0, size, size));
        // Painting is finished before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A folder filling `r`: the tab and back in the darker tone, the front flap lighter.
void drawFolder(QPainter& p, const QRectF& r) {
    const qreal w = r.width();
    const qreal h = r.height();
    // The body keeps a 6% margin on each side and runs from 20% to 86% of the height; at 32 px it
    // spans x 1.92 to 30.08 and y 6.4 to 27.52. The tab rises 4% of the height above body.top().
    const QRectF body(r.x() + w * 0.06, r.y() + h * 0.2, w * 0.88, h * 0.66);
    QPainterPath back;
    // The back outline: a rounded top-left corner, the tab flat up to 32% of the width, a slope
    // down by 38%, the top edge to a rounded top-right corner, then straight down and along the
    // bottom.
    back.moveTo(body.left(), body.top() + h * 0.04);
    back.quadTo(body.left(), body.top() - h * 0.04, body.left() + w * 0.06, body.top() - h * 0.04);
    back.lineTo(body.left() + w * 0.32, body.top() - h * 0.04);
    back.lineTo(body.left() + w * 0.38, body.top() + h * 0.04);
    back.lineTo(body.right() - w * 0.04, body.top() + h * 0.04);
    back.quadTo(body.right(), body.top() + h * 0.04, body.right(), body.top() + h * 0.09);
    back.lineTo(body.right(), body.bottom());
    back.lineTo(body.left(), body.bottom());
    back.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(skin::kFolderDark);
    p.drawPath(back);

    // The front flap starts 13% of the height below the body's top, so the tab and a strip of the
    // darker back stay visible above it; its gradient is lighter at the top.
    QLinearGradient front(body.topLeft(), body.bottomLeft());
    front.setColorAt(0, skin::kFolder.lighter(118));
    front.setColorAt(1, skin::kFolder);
    p.setBrush(front);
    p.drawRoundedRect(QRectF(body.left(), body.top() + h * 0.13, body.width(),
                             body.height() - h * 0.13),
                      w * 0.04, w * 0.04);
}

// An arrow pointing up (or down) in the box `r`.
void drawArrow(QPainter& p, const QRectF& r, const QColor& color, bool up) {
    const qreal cx = r.center().x();
    // The head spans the box's full width with its base at half height; the shaft is 34% of the
    // width. For a 20 by 20 box pointing up, the tip is at the top, the head's base at y 10 and
    // the shaft runs from x 6.6 to 13.4 down to the bottom.
    const qreal shaft = r.width() * 0.34;
    QPainterPath arrow;
    const qreal tip = up ? r.top() : r.bottom();
    const qreal neck = up ? r.top() + r.height() * 0.5 : r.bottom() - r.height() * 0.5;
    const qreal end = up ? r.bottom() : r.top();
    arrow.moveTo(cx, tip);
    arrow.lineTo(r.right(), neck);
    arrow.lineTo(cx + shaft / 2, neck);
    arrow.lineTo(cx + shaft / 2, end);
    arrow.lineTo(cx - shaft / 2, end);
    arrow.lineTo(cx - shaft / 2, neck);
    arrow.lineTo(r.left(), neck);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(arrow);
}

// A tray open at the top: the place files go to or come from.
void drawTray(QPainter& p, const QRectF& r) {
    // The path is never closed, so the tray has sides and a bottom but no top; its sides start at
    // 62% of the height and its bottom is at 90%. Round caps and joins soften the ends at this
    // thick 9% pen.
    QPen pen(skin::kAccentDark, r.width() * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal y = r.top() + r.height() * 0.62;
    QPainterPath tray;
    tray.moveTo(r.left() + r.width() * 0.1, y);
    tray.lineTo(r.left() + r.width() * 0.1, r.bottom() - r.height() * 0.1);
    tray.lineTo(r.right() - r.width() * 0.1, r.bottom() - r.height() * 0.1);
    tray.lineTo(r.right() - r.width() * 0.1, y);
    p.drawPath(tray);
}

void drawPage(QPainter& p, const QRectF& r, const QString& label) {
    const qreal w = r.width();
    const qreal h = r.height();
    // The page is 64% of the width and 88% of the height; the cut corner takes 20% of the width on
    // both edges.
    const QRectF page(r.x() + w * 0.18, r.y() + h * 0.06, w * 0.64, h * 0.88);
    const qreal fold = w * 0.2;
    QPainterPath outline;
    outline.moveTo(page.topLeft());
    outline.lineTo(page.right() - fold, page.top());
    outline.lineTo(page.right(), page.top() + fold);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();
    p.setPen(QPen(QColor(0x9a, 0xa8, 0xb8), qMax(1.0, w / 48)));
    p.setBrush(Qt::white);
    p.drawPath(outline);
    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    p.setBrush(QColor(0xdd, 0xe4, 0xec));
    p.drawPath(corner);
    // The 16 px pixmap gets no band or label; 24 px and larger do.
    if (label.isEmpty() || w < 24) return;
    // The band sticks out 6% of the width past each side of the page, starts at half height and is
    // 22% of the height tall.
    const QRectF band(page.left() - w * 0.06, page.top() + h * 0.5, page.width() + w * 0.12,
                      h * 0.22);
    p.setPen(Qt::NoPen);
    p.setBrush(skin::kAccent);
    p.drawRoundedRect(band, w * 0.03, w * 0.03);
    QFont font = skin::windowFont();
    font.setBold(true);
    // The font is 15% of the height with a floor of 6 px: at 24 px int(3.6) is 3, so 6 is used; at
    // 96 px it is 14.
    font.setPixelSize(qMax(6, int(h * 0.15)));
    p.setFont(font);
    p.setPen(Qt::white);
    // The label is cut to the band's width with an ellipsis, so a long extension never spills past
    // the band.
    p.drawText(band, Qt::AlignCenter, QFontMetrics(font).elidedText(label, Qt::ElideRight,
                                                                      int(band.width())));
}

void drawGlyph(QPainter& p, const QRectF& r, ToolGlyph glyph) {
    const qreal w = r.width();
    const qreal h = r.height();
    switch (glyph) {
        case ToolGlyph::NewFolder: {
            // The folder is moved down and shrunk from the right to leave the top-right corner
            // free for the green plus badge, a square 46% of the size.
            drawFolder(p, r.adjusted(0, h * 0.06, -w * 0.12, 0));
            const QRectF plus(r.right() - w * 0.46, r.top(), w * 0.46, h * 0.46);
            p.setBrush(QColor(0x2e, 0x9d, 0x52));
            p.setPen(QPen(Qt::white, w * 0.05));
            p.drawEllipse(plus.adjusted(w * 0.02, h * 0.02, -w * 0.02, -h * 0.02));
            p.setPen(QPen(Qt::white, w * 0.07, Qt::SolidLine, Qt::RoundCap));
            const QPointF c = plus.center();
            p.drawLine(QPointF(c.x() - w * 0.11, c.y()), QPointF(c.x() + w * 0.11, c.y()));
            p.drawLine(QPointF(c.x(), c.y() - h * 0.11), QPointF(c.x(), c.y() + h * 0.11));
            break;
        }
        case ToolGlyph::Up:
            drawArrow(p, r.adjusted(w * 0.14, h * 0.1, -w * 0.14, -h * 0.1), skin::kAccent, true);
            break;
        case ToolGlyph::Download:
            drawTray(p, r);
            drawArrow(p, QRectF(r.x() + w * 0.28, r.y() + h * 0.04, w * 0.44, h * 0.62),
                      QColor(0x2e, 0x9d, 0x52), false);
            break;
        case ToolGlyph::Upload:
            drawTray(p, r);
            drawArrow(p, QRectF(r.x() + w * 0.28, r.y() + h * 0.04, w * 0.44, h * 0.62),
                      skin::kAccent, true);
            break;
        case ToolGlyph::Delete: {
            const QRectF bin(r.x() + w * 0.22, r.y() + h * 0.28, w * 0.56, h * 0.66);
            p.setPen(Qt::NoPen);
            p.setBrush(skin::kDanger);
            p.drawRoundedRect(QRectF(r.x() + w * 0.14, r.y() + h * 0.14, w * 0.72, h * 0.1),
                              w * 0.03, w * 0.03);
            p.drawRect(QRectF(r.x() + w * 0.4, r.y() + h * 0.06, w * 0.2, h * 0.1));
            p.drawRoundedRect(bin, w * 0.06, w * 0.06);
            p.setPen(QPen(Qt::white, w * 0.06, Qt::SolidLine, Qt::RoundCap));
            // Three white stripes on the bin, at 38, 50 and 62% of the width.
            for (qreal x : {0.38, 0.5, 0.62})
                p.drawLine(QPointF(r.x() + w * x, bin.top() + h * 0.12),
                           QPointF(r.x() + w * x, bin.bottom() - h * 0.12));
            break;
        }
        case ToolGlyph::Password: {
            const QColor gold(0xd9, 0x9a, 0x1e);
            p.setPen(Qt::NoPen);
            p.setBrush(gold);
            // A gold ring with a bar out to its right and two short bars hanging from that bar,
            // then a white hole in the ring.
            const QRectF ring(r.x() + w * 0.06, r.y() + h * 0.28, w * 0.44, h * 0.44);
            p.drawEllipse(ring);
            p.drawRect(QRectF(ring.right() - w * 0.04, r.y() + h * 0.44, w * 0.46, h * 0.12));
            p.drawRect(QRectF(r.x() + w * 0.74, r.y() + h * 0.5, w * 0.1, h * 0.2));
            p.drawRect(QRectF(r.x() + w * 0.6, r.y() + h * 0.5, w * 0.08, h * 0.16));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(ring.x() + w * 0.1, ring.center().y() - h * 0.07, w * 0.14,
                                 h * 0.14));
            break;
        }
        case ToolGlyph::Hide: {
            const QRectF window(r.x() + w * 0.08, r.y() + h * 0.14, w * 0.84, h * 0.72);
            p.setPen(QPen(skin::kAccentDark, w * 0.07));
            p.setBrush(Qt::white);
            p.drawRoundedRect(window, w * 0.06, w * 0.06);
            p.setPen(Qt::NoPen);
            p.setBrush(skin::kAccentDark);
            p.drawRect(QRectF(window.left(), window.top(), window.width(), h * 0.16));
            p.setBrush(skin::kAccent);
            p.drawRoundedRect(QRectF(r.x() + w * 0.28, r.y() + h * 0.62, w * 0.44, h * 0.1),
                              w * 0.03, w * 0.03);
            break;
        }
        case ToolGlyph::Refresh: {
            const QRectF ring = r.adjusted(w * 0.16, h * 0.16, -w * 0.16, -h * 0.16);
            p.setPen(QPen(QColor(0x2e, 0x9d, 0x52), w * 0.1, Qt::SolidLine, Qt::FlatCap));
            p.setBrush(Qt::NoBrush);
            // Qt angles are in sixteenths of a degree, counter-clockwise from three o'clock: the
            // arc runs from 60° round to 340°, leaving an 80° gap at the top right.
            p.drawArc(ring, 60 * 16, 280 * 16);
            // The head sits at the arc's open end and points along it.
            QPainterPath head;
            // The arc's 60° end on the ring: cos 60° is 0.5 and sin 60° about 0.866, with y
            // negated because screen y grows downward.
            const QPointF end(ring.center().x() + ring.width() / 2 * 0.5,
                              ring.center().y() - ring.height() / 2 * 0.866);
            head.moveTo(end + QPointF(w * 0.2, -h * 0.02));
            head.lineTo(end + QPointF(-w * 0.04, -h * 0.16));
            head.lineTo(end + QPointF(-w * 0.02, h * 0.14));
            head.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x2e, 0x9d, 0x52));
            p.drawPath(head);
            break;
        }
        case ToolGlyph::Exit: {
            const QRectF ring = r.adjusted(w * 0.14, h * 0.16, -w * 0.14, -h * 0.12);
            p.setPen(QPen(skin::kDanger, w * 0.1, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            p.drawArc(ring, 120 * 16, -240 * 16);
            p.drawLine(QPointF(r.center().x(), r.y() + h * 0.06),
                       QPointF(r.center().x(), r.center().y() + h * 0.02));
            break;
        }
    }
}

// Without a desktop session Qt knows no icon theme at all. Then the system's icon folders
// are searched, with the freedesktop base theme and Adwaita for what it lacks; a desktop's
// own theme, when there is one, is left alone.
void ensureIconTheme() {
    // The work runs on the first call only; later calls return at once.
    static bool checked = false;
    if (checked) return;
    checked = true;
    // When the current theme already resolves a common generic icon, nothing changes, so a
    // desktop's own theme and paths stay as they are.
    if (QIcon::hasThemeIcon(QStringLiteral("text-x-generic"))) return;
    QStringList paths = QIcon::themeSearchPaths();
    // Adds every "icons" folder found under the generic data locations that is not searched
    // already.
    for (const QString& folder : QStandardPaths::locateAll(
             QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
             QStandardPaths::LocateDirectory))
        if (!paths.contains(folder)) paths.append(folder);
    QIcon::setThemeSearchPaths(paths);
    if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("hicolor"));
    // The fallback is replaced only when it is unset or is the base theme itself.
    if (QIcon::fallbackThemeName().isEmpty() ||
        QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

}  // namespace

QIcon appIcon() {
    return drawnIcon([](QPainter& p, const QRectF& r) {
        QLinearGradient tile(r.topLeft(), r.bottomLeft());
        tile.setColorAt(0, skin::kTitleTop.lighter(115));
        tile.setColorAt(1, skin::kTitleBottom);
        p.setPen(Qt::NoPen);
        p.setBrush(tile);
        // The tile is inset half a pixel with corners rounded at 20% of the width; the folder sits
        // inside with a margin of 16% on the sides.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), r.width() * 0.2, r.width() * 0.2);
        drawFolder(p, r.adjusted(r.width() * 0.16, r.height() * 0.14, -r.width() * 0.16,
                                 -r.height() * 0.12));
    });
}

QIcon folderIcon() { return drawnIcon(drawFolder); }

QIcon parentFolderIcon() {
    return drawnIcon([](QPainter& p, const QRectF& r) {
        drawFolder(p, r);
        const qreal w = r.width();
        // The badge is placed using the width for both axes, which equals the height in
        // drawnIcon()'s square pixmaps.
        const QRectF badge(r.x() + w * 0.3, r.y() + w * 0.36, w * 0.4, w * 0.44);
        drawArrow(p, badge, skin::kAccent, true);
    });
}

QIcon infoIcon() {
    return drawnIcon([](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(skin::kAccent);
        p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        p.setBrush(Qt::white);
        const qreal w = r.width();
        // The dot of the "i" sits above a rounded bar, both white on the blue disc.
        p.drawEllipse(QRectF(r.center().x() - w * 0.08, r.y() + w * 0.18, w * 0.16, w * 0.16));
        p.drawRoundedRect(QRectF(r.center().x() - w * 0.07, r.y() + w * 0.42, w * 0.14, w * 0.4),
                          w * 0.04, w * 0.04);
    });
}

QIcon toolIcon(ToolGlyph glyph) {
    return drawnIcon([glyph](QPainter& p, const QRectF& r) { drawGlyph(p, r, glyph); });
}

QIcon fileIcon(const QString& pattern) {
    ensureIconTheme();
    QString name = pattern;
    // "*.txt" becomes "file.txt", so the database matches a plain file name by its extension
    // alone; MatchExtension reads no file.
    if (name.startsWith(QLatin1Char('*'))) name.replace(0, 1, QStringLiteral("file"));
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // The specific icon name is tried before the generic one; the first the theme has wins.
    for (const QString& iconName : {type.iconName(), type.genericIconName()}) {
        const QIcon themed = QIcon::fromTheme(iconName);
        if (!themed.isNull()) return themed;
    }
    // The drawn label is the upper-case suffix: "*.txt" gives "TXT". A pattern without a dot gives
    // an empty suffix and so a plain page, as drawPage() skips an empty label.
    const QString extension = QFileInfo(name).suffix().toUpper();
    return drawnIcon([extension](QPainter& p, const QRectF& r) { drawPage(p, r, extension); });
}

}  // namespace ravizo::client
