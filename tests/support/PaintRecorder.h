#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPaintDevice>
#include <QPointF>
#include <QRectF>
#include <QScopedPointer>
#include <QString>

// A paint device that keeps what is painted on it as a list of operations
// instead of pixels: texts with their font, colour and position, filled or
// outlined shapes with their brush and pen, lines, and pixmaps with their
// target rectangle. Delegates and custom widgets are tested through what
// they draw where, not through pixel values.
class PaintRecorder : public QPaintDevice
{
public:
    struct Op
    {
        enum Kind { Text, Shape, Line, Pixmap } kind;
        QRectF rect;     // Shape: the shape's bounds; Pixmap: the target; Line: from top-left to bottom-right
        QPointF point;   // Text: the baseline start
        QString sText;
        QFont font;
        QColor pen;      // Qt::transparent when no pen was set
        QBrush brush;
        QImage image;    // Pixmap
    };

    explicit PaintRecorder(const QSize &p_size = QSize(400, 200));
    ~PaintRecorder() override;

    QPaintEngine *paintEngine() const override;

    const QList<Op> &ops() const;
    QList<Op> ops(Op::Kind p_kind) const;
    // The first text operation that draws p_sText, or nullptr.
    const Op *text(const QString &p_sText) const;
    void clear();

protected:
    int metric(PaintDeviceMetric p_metric) const override;

private:
    class Engine;
    QSize m_size;
    QScopedPointer<Engine> m_pEngine;
};
