#pragma once
// The program's dark look over the Windows style; a left or middle click on a slider's groove
// moves the handle straight there.
#include <QProxyStyle>

class NxStyle : public QProxyStyle {
    Q_OBJECT
public:
    NxStyle();
    ~NxStyle() override;

    void polish(QPalette& palette) override;
    using QProxyStyle::polish;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};
