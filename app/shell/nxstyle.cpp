/*
 * Puts a dark palette and one changed slider hint on top of Qt's Windows style, which answers
 * everything else.
 */
#include "nxstyle.h"

#include <QStyleFactory>

NxStyle::NxStyle() : QProxyStyle(QStyleFactory::create("Windows")) {}

NxStyle::~NxStyle() {}

void NxStyle::polish(QPalette& palette) {
    // Building a palette from one colour fills all its roles, so this assignment has to come
    // before the individual brushes, which it would otherwise wipe out.
    palette = QPalette(QColor(50, 50, 50));
    const QColor base(88, 88, 88);
    palette.setBrush(QPalette::All, QPalette::Base, QBrush(base));
    palette.setBrush(QPalette::All, QPalette::Light, QBrush(base));
    palette.setBrush(QPalette::All, QPalette::Highlight, QBrush(QColor(66, 128, 255)));
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(50, 50, 50)));
}

int NxStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                       QStyleHintReturn* returnData) const {
    if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton | Qt::MiddleButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
