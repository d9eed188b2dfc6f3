// Draws Pelmoria's pictures into the folder given as the first argument.
// Build the target `pelmoria_make_pictures` and run it with resources/pictures
// to redraw them; the PNG and TIFF files it writes are committed as they are.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// Shared colours: kBrown and kCream paint the emblem and the info icon, and kOlive is where the
// backdrop's gradient ends.
const QColor kOlive(214, 219, 191);
const QColor kOliveDark(131, 134, 117);
const QColor kBrown(153, 102, 51);
const QColor kCream(246, 246, 238);

// Every picture except aboutBackdrop starts from this canvas. It is fully transparent, so only the
// painted pixels cover what lies behind the picture.
QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// The emblem: a rounded tile in the program's brown with three sorting bars
// that step in from the right, like files settling into their places.
void drawEmblem(QPainter &p, const QRectF &r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Every size in the emblem is a fraction of the tile width s, so one drawing serves every
    // size. At s=16 a bar is 2.24 px high; at s=128 it is 17.92 px.
    const qreal s = r.width();
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kBrown.lighter(125));
    g.setColorAt(1, kBrown.darker(115));
    // The outline is never thinner than 1 px. It is s/40 wide, which is 1 px at 16 and 3.2 px at
    // 128.
    p.setPen(QPen(kBrown.darker(150), std::max<qreal>(1.0, s / 40.0)));
    p.setBrush(g);
    // The half-pixel inset keeps the outline inside the rectangle instead of half outside the
    // image edge.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), s * 0.22, s * 0.22);
    p.setPen(Qt::NoPen);
    p.setBrush(kCream);
    const qreal barH = s * 0.14;
    const qreal left = r.left() + s * 0.2;
    const qreal widths[] = {0.6, 0.44, 0.28};
    for (int i = 0; i < 3; ++i) {
        // The bars sit at 0.24, 0.44 and 0.64 of s, all starting at 0.2 s. For s=112 the first bar
        // is at top+26.88 and is 67.2 px wide.
        const qreal y = r.top() + s * (0.24 + i * 0.2);
        p.drawRoundedRect(QRectF(left, y, s * widths[i], barH), barH / 2, barH / 2);
    }
    // the arrow head that points the bars to their folder
    QPainterPath arrow;
    // The arrow starts at the third bar's height, and its 0.14 s height equals barH. So it sits
    // level with the shortest bar, right of that bar's end at 0.48 s, with its tip at 0.8 s.
    const qreal ax = r.left() + s * 0.62, ay = r.top() + s * 0.64;
    arrow.moveTo(ax, ay);
    arrow.lineTo(ax + s * 0.18, ay + s * 0.07);
    arrow.lineTo(ax, ay + s * 0.14);
    arrow.closeSubpath();
    p.drawPath(arrow);
    // Restoring hands the caller's painter back with its own pen, brush and hints.
    p.restore();
}

// A soft highlight over the upper half of a rounded shape and a faint shadow
// beneath it; everything else stays transparent so the controls below show.
QImage glossOverlay(int w, int h, const QRectF &shape, qreal radius)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(shape, radius, radius);
    // shadow under the shape
    for (int i = 1; i <= 3; ++i) {
        QPainterPath sh;
        sh.addRoundedRect(shape.translated(0, i), radius, radius);
        p.fillPath(sh.subtracted(clip), QColor(0, 0, 0, 28 - i * 7));
    }
    // The highlight covers the upper half, inset 1 px. For a shape 42 high at y 0.5, it spans y
    // 1.5 to 21.5.
    QRectF top = shape.adjusted(1, 1, -1, -shape.height() / 2);
    QLinearGradient g(top.topLeft(), top.bottomLeft());
    g.setColorAt(0, QColor(255, 255, 255, 110));
    g.setColorAt(1, QColor(255, 255, 255, 10));
    QPainterPath hi;
    hi.addRoundedRect(top, radius * 0.8, radius * 0.6);
    // Intersecting with the full shape keeps the highlight's flatter corners from spilling past
    // the rounded edge.
    p.fillPath(hi.intersected(clip), g);
    return img;
}

QImage aboutBackdrop()
{
    const int w = 800, h = 350;
    // No transparent fill is needed here, because the gradient at the fill below covers every
    // pixel.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, h);
    bg.setColorAt(0, QColor(250, 250, 244));
    bg.setColorAt(0.62, QColor(232, 235, 217));
    bg.setColorAt(1, kOlive);
    p.fillRect(img.rect(), bg);

    // a few faint diagonal bands, like sheets fanned out, fading downwards
    p.setPen(Qt::NoPen);
    // Each band is a 40 px wide strip leaning 130 px left over 240 px. The five bands start 62 px
    // apart from x 470, with alpha 70, 60, 50, 40 and 30.
    for (int i = 0; i < 5; ++i) {
        QPainterPath band;
        const qreal x = 470 + i * 62;
        band.moveTo(x, 0);
        band.lineTo(x + 40, 0);
        band.lineTo(x - 90, 240);
        band.lineTo(x - 130, 240);
        band.closeSubpath();
        QLinearGradient fade(0, 0, 0, 240);
        fade.setColorAt(0, QColor(255, 255, 255, 70 - i * 10));
        fade.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillPath(band, fade);
    }

    drawEmblem(p, QRectF(70, 62, 112, 112));

    // The font is asked for by family name. The drawn text therefore depends on the fonts the
    // machine that runs this can match.
    QFont title(QStringLiteral("Nimbus Sans"));
    title.setPixelSize(56);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(74, 70, 52));
    p.drawText(QPointF(214, 124), QStringLiteral("Pelmoria"));

    QFont tag(QStringLiteral("Nimbus Sans"));
    tag.setPixelSize(17);
    p.setFont(tag);
    p.setPen(QColor(104, 100, 80));
    p.drawText(QPointF(217, 158), QStringLiteral("Sorts your files into folders, by rules you set."));

    p.setPen(QPen(QColor(153, 102, 51, 120), 2));
    p.drawLine(QPointF(217, 176), QPointF(420, 176));

    QFont small(QStringLiteral("Nimbus Sans"));
    small.setPixelSize(11);
    p.setFont(small);
    p.setPen(QColor(96, 96, 80));
    p.drawText(QPointF(294, 339), QStringLiteral("Pelmoria is free software for the Linux desktop."));
    return img;
}

QImage emblem(int size)
{
    QImage img = canvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawEmblem(p, QRectF(0, 0, size, size));
    return img;
}

// Coordinates ending in .5 put the 1 px strokes on pixel centres, which keeps the 16 px icon
// sharp.
QImage docIcon()
{
    QImage img = canvas(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(9.5, 1.5);
    page.lineTo(12.5, 4.5);
    page.lineTo(12.5, 14.5);
    page.lineTo(3.5, 14.5);
    page.closeSubpath();
    p.setPen(QPen(QColor(120, 120, 110), 1));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.setBrush(QColor(220, 220, 210));
    QPainterPath fold;
    fold.moveTo(9.5, 1.5);
    fold.lineTo(9.5, 4.5);
    fold.lineTo(12.5, 4.5);
    fold.closeSubpath();
    p.drawPath(fold);
    p.setPen(QPen(QColor(170, 170, 160), 1));
    // This draws three text lines, at y 7.5, 9.5 and 11.5.
    for (int y = 7; y <= 12; y += 2)
        p.drawLine(QPointF(5.5, y + 0.5), QPointF(10.5, y + 0.5));
    return img;
}

QImage folderIcon()
{
    QImage img = canvas(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 112, 40), 1));
    p.setBrush(QColor(222, 178, 88));
    QPainterPath tab;
    // The tab path is left open, so its bottom edge gets no stroke. The body drawn next covers
    // that line anyway.
    tab.moveTo(1.5, 4.5);
    tab.lineTo(1.5, 2.5);
    tab.lineTo(6.5, 2.5);
    tab.lineTo(7.5, 4.5);
    p.drawPath(tab);
    QLinearGradient g(0, 4, 0, 14);
    g.setColorAt(0, QColor(246, 206, 118));
    g.setColorAt(1, QColor(222, 170, 72));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 1.5, 1.5);
    return img;
}

QImage appIcon()
{
    QImage img = canvas(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 1, 0, 15);
    g.setColorAt(0, QColor(120, 150, 200));
    g.setColorAt(1, QColor(70, 96, 150));
    p.setPen(QPen(QColor(50, 66, 110), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath diamond;
    // The diamond has no pen, so whole-pixel corners around the centre 8,8 are enough.
    diamond.moveTo(8, 4);
    diamond.lineTo(12, 8);
    diamond.lineTo(8, 12);
    diamond.lineTo(4, 8);
    diamond.closeSubpath();
    p.drawPath(diamond);
    return img;
}

// A thin frame with a faint top highlight, for backdrops that lie over forms.
QImage frameOverlay(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Shrinking by one pixel and offsetting by half keeps the 1 px outline inside the image.
    const QRectF r(0.5, 0.5, w - 1.0, h - 1.0);
    // The top highlight fades over 40 px, or over the whole height when the frame is shorter.
    QLinearGradient g(0, 0, 0, std::min(h, 40));
    g.setColorAt(0, QColor(255, 255, 255, 70));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    p.fillPath(path, g);
    p.setPen(QPen(QColor(131, 134, 117, 90), 1));
    p.drawPath(path);
    return img;
}

QImage infoIcon()
{
    QImage img = canvas(24, 22);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBrown.darker(140), 1));
    p.setBrush(kBrown);
    // The 19 px circle is centred on x 12. The dot and the 3 px wide stem, spanning 10.5 to 13.5,
    // share that centre.
    p.drawEllipse(QRectF(2.5, 1.5, 19, 19));
    p.setPen(Qt::NoPen);
    p.setBrush(kCream);
    p.drawEllipse(QRectF(10.5, 5, 3, 3));
    p.drawRoundedRect(QRectF(10.5, 9.5, 3, 8), 1.2, 1.2);
    return img;
}

// The format is passed explicitly rather than taken from the name. A failure only warns and
// returns false, so the other pictures are still written.
bool save(const QImage &img, const QString &dir, const QString &name, const char *format)
{
    const QString path = dir + QLatin1Char('/') + name;
    if (!img.save(path, format)) {
        qWarning("cannot write %s", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // A GUI application object comes first, because painting text with QFont needs one.
    QGuiApplication app(argc, argv);
    // Without an argument, the pictures go to the current folder.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    bool ok = true;
    // The &= operator still calls each save after an earlier failure, and the exit status is 1 if
    // any save failed.
    ok &= save(aboutBackdrop(), dir, QStringLiteral("PelmoriaInfoBG.png"), "PNG");
    ok &= save(emblem(16), dir, QStringLiteral("BX-16x16.png"), "PNG");
    // The program's icon for the desktop's menus and windows.
    ok &= save(emblem(128), dir, QStringLiteral("pelmoria.png"), "PNG");
    // The canvas is larger than the shape so the 3 px shadow fits. Here the shape ends at y 19.5,
    // the shadow at 22.5, and the canvas height is 25.
    ok &= save(glossOverlay(781, 25, QRectF(0.5, 0.5, 775, 19), 8), dir, QStringLiteral("IndicatorBanner.png"), "PNG");
    // A radius of 21 on a shape 42 px high makes both ends fully round.
    ok &= save(glossOverlay(231, 48, QRectF(0.5, 0.5, 229, 42), 21), dir, QStringLiteral("JobMonitorOverlay.png"), "PNG");
    ok &= save(docIcon(), dir, QStringLiteral("IconDoc.tif"), "TIFF");
    ok &= save(folderIcon(), dir, QStringLiteral("IconFol.tif"), "TIFF");
    ok &= save(appIcon(), dir, QStringLiteral("IconApp.tif"), "TIFF");
    ok &= save(frameOverlay(430, 115), dir, QStringLiteral("BGCon.png"), "PNG");
    ok &= save(frameOverlay(780, 648), dir, QStringLiteral("BGAddWindow.png"), "PNG");
    ok &= save(frameOverlay(750, 300), dir, QStringLiteral("BGAS.png"), "PNG");
    ok &= save(frameOverlay(614, 172), dir, QStringLiteral("BGMainOP.png"), "PNG");
    ok &= save(infoIcon(), dir, QStringLiteral("ICRO.png"), "PNG");
    return ok ? 0 : 1;
}
