// Draws the filter panel's icons into a folder: nxpanelicons <folder>. The PNGs are committed
// under app/resources; run this again only to change them.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

const int kSide = 32;

bool save(const QString& folder, const char* name, const std::function<void(QPainter&)>& draw) {
    QImage img(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    const QString path = folder + "/" + name + ".png";
    if (!img.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A round paint brush lying from top right to bottom left, its tip in the given colour.
void brush(QPainter& p, const QColor& tip) {
    p.save();
    p.translate(16, 16);
    p.rotate(45);
    // handle
    p.setPen(QPen(QColor(70, 50, 30), 1));
    p.setBrush(QColor(150, 105, 60));
    p.drawRoundedRect(QRectF(-3, -15, 6, 14), 2, 2);
    // ferrule
    p.setBrush(QColor(190, 190, 200));
    p.setPen(QPen(QColor(90, 90, 100), 1));
    p.drawRect(QRectF(-3.5, -2, 7, 5));
    // bristles
    QPainterPath bristles;
    bristles.moveTo(-4, 3);
    bristles.cubicTo(-5, 9, -2, 13, 0, 15);
    bristles.cubicTo(2, 13, 5, 9, 4, 3);
    bristles.closeSubpath();
    p.setBrush(tip);
    p.setPen(QPen(tip.darker(160), 1));
    p.drawPath(bristles);
    p.restore();
}

// An eyedropper from top right to bottom left with a drop of the given colour at its tip.
void dropper(QPainter& p, const QColor& bulb, const QColor& drop) {
    p.save();
    p.translate(16, 16);
    p.rotate(45);
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    p.setBrush(bulb);
    p.drawRoundedRect(QRectF(-4.5, -15, 9, 9), 4, 4);
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRectF(-5, -7, 10, 3));
    p.setBrush(QColor(225, 235, 245));
    QPainterPath tube;
    tube.moveTo(-2.5, -4);
    tube.lineTo(2.5, -4);
    tube.lineTo(1, 10);
    tube.lineTo(-1, 10);
    tube.closeSubpath();
    p.drawPath(tube);
    p.restore();
    p.setPen(QPen(drop.darker(150), 1));
    p.setBrush(drop);
    p.drawEllipse(QPointF(6, 26), 3.5, 3.5);
}

// A curved arrow; mirrored gives redo.
void curvedArrow(QPainter& p, bool mirrored) {
    p.save();
    if (mirrored) {
        p.translate(kSide, 0);
        p.scale(-1, 1);
    }
    const QColor blue(40, 100, 200);
    QPainterPath arc;
    arc.moveTo(27, 26);
    arc.cubicTo(28, 12, 18, 8, 10, 11);
    p.setPen(QPen(blue, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    QPainterPath head;
    head.moveTo(3, 12);
    head.lineTo(13, 3);
    head.lineTo(14, 19);
    head.closeSubpath();
    p.setPen(QPen(blue, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(blue);
    p.drawPath(head);
    p.restore();
}

// A green disc with a white tick: "set back to the start".
void setGreen(QPainter& p) {
    QRadialGradient g(QPointF(12, 11), 16);
    g.setColorAt(0, QColor(120, 220, 120));
    g.setColorAt(1, QColor(30, 140, 40));
    p.setPen(QPen(QColor(20, 100, 30), 1.2));
    p.setBrush(g);
    p.drawEllipse(QRectF(2, 2, 28, 28));
    QPainterPath tick;
    tick.moveTo(9, 16.5);
    tick.lineTo(14, 22);
    tick.lineTo(23, 10);
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: nxpanelicons <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    bool ok = true;
    ok &= save(folder, "brush_green", [](QPainter& p) { brush(p, QColor(40, 180, 60)); });
    ok &= save(folder, "brush_red", [](QPainter& p) { brush(p, QColor(215, 45, 40)); });
    ok &= save(folder, "set_green", setGreen);
    ok &= save(folder, "fgcolor_picker",
               [](QPainter& p) { dropper(p, QColor(40, 40, 40), QColor(20, 20, 20)); });
    ok &= save(folder, "bgcolor_picker",
               [](QPainter& p) { dropper(p, QColor(245, 245, 245), QColor(255, 255, 255)); });
    ok &= save(folder, "undo", [](QPainter& p) { curvedArrow(p, false); });
    ok &= save(folder, "redo", [](QPainter& p) { curvedArrow(p, true); });
    return ok ? 0 : 1;
}
