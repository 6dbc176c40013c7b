/*
 * Turns painter calls into a list of operations that tests can query, without rendering a pixel.
 * QPainter gets the engine from paintEngine(), reports pen, brush and transform changes through
 * updateState(), and then calls a draw method, which appends one Op per primitive with the state
 * held at that moment. Positions are mapped to device coordinates before they are stored. The list
 * grows across painters until clear() empties it.
 */
#include "PaintRecorder.h"

#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>
#include <QTextItem>

class PaintRecorder::Engine final : public QPaintEngine
{
public:
    // Claiming the full feature set keeps QPainter from emulating or transforming primitives
    // first, so the draw methods get logical coordinates and must map them with m_transform.
    Engine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    QList<Op> ops;

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Copies just the parts flagged dirty; the stored values apply to later draw calls until they
    // change again.
    void updateState(const QPaintEngineState &p_state) override
    {
        if (p_state.state() & DirtyPen)
            m_pen = p_state.pen();
        if (p_state.state() & DirtyBrush)
            m_brush = p_state.brush();
        if (p_state.state() & DirtyTransform)
            m_transform = p_state.transform();
    }

    void drawRects(const QRectF *p_rects, int p_iCount) override
    {
        for (int i = 0; i < p_iCount; ++i)
            addShape(p_rects[i]);
    }
    void drawRects(const QRect *p_rects, int p_iCount) override
    {
        for (int i = 0; i < p_iCount; ++i)
            addShape(QRectF(p_rects[i]));
    }
    void drawPath(const QPainterPath &p_path) override { addShape(p_path.boundingRect()); }
    void drawPolygon(const QPointF *p_points, int p_iCount, PolygonDrawMode) override
    {
        addShape(QPolygonF(QVector<QPointF>(p_points, p_points + p_iCount)).boundingRect());
    }
    void drawPolygon(const QPoint *p_points, int p_iCount, PolygonDrawMode p_mode) override
    {
        QVector<QPointF> points;
        for (int i = 0; i < p_iCount; ++i)
            points << QPointF(p_points[i]);
        drawPolygon(points.constData(), p_iCount, p_mode);
    }
    void drawLines(const QLineF *p_lines, int p_iCount) override
    {
        for (int i = 0; i < p_iCount; ++i) {
            // The end points keep their drawing order, so the size can be negative: with no
            // transform, a line from (10, 5) to (2, 5) gives width -8.
            Op op{Op::Line, QRectF(m_transform.map(p_lines[i].p1()), m_transform.map(p_lines[i].p2())),
                  QPointF(), QString(), QFont(), penColour(), QBrush(), QImage()};
            ops << op;
        }
    }
    void drawLines(const QLine *p_lines, int p_iCount) override
    {
        for (int i = 0; i < p_iCount; ++i) {
            const QLineF line(p_lines[i]);
            drawLines(&line, 1);
        }
    }
    void drawPixmap(const QRectF &p_rect, const QPixmap &p_pixmap, const QRectF &) override
    {
        ops << Op{Op::Pixmap, m_transform.mapRect(p_rect), QPointF(), QString(), QFont(), QColor(), QBrush(),
                  p_pixmap.toImage()};
    }
    void drawImage(const QRectF &p_rect, const QImage &p_image, const QRectF &, Qt::ImageConversionFlags) override
    {
        ops << Op{Op::Pixmap, m_transform.mapRect(p_rect), QPointF(), QString(), QFont(), QColor(), QBrush(), p_image};
    }
    void drawTextItem(const QPointF &p_point, const QTextItem &p_item) override
    {
        ops << Op{Op::Text, QRectF(), m_transform.map(p_point), p_item.text(), p_item.font(), penColour(), QBrush(),
                  QImage()};
    }

private:
    // A pen of style NoPen still has a colour, so without this check an outline that is not drawn
    // would be recorded as visible.
    QColor penColour() const { return m_pen.style() == Qt::NoPen ? QColor(Qt::transparent) : m_pen.color(); }
    // mapRect() gives upright bounds, so a rotated shape is stored as the box around it.
    void addShape(const QRectF &p_rect)
    {
        ops << Op{Op::Shape, m_transform.mapRect(p_rect), QPointF(), QString(), QFont(), penColour(), m_brush,
                  QImage()};
    }

    QPen m_pen;
    QBrush m_brush;
    QTransform m_transform;
};

PaintRecorder::PaintRecorder(const QSize &p_size)
    : m_size(p_size)
    , m_pEngine(new Engine)
{
}

// Defined here because deleting the engine needs its complete type, which the header only
// declares.
PaintRecorder::~PaintRecorder() = default;

QPaintEngine *PaintRecorder::paintEngine() const
{
    return m_pEngine.data();
}

const QList<PaintRecorder::Op> &PaintRecorder::ops() const
{
    return m_pEngine->ops;
}

QList<PaintRecorder::Op> PaintRecorder::ops(Op::Kind p_kind) const
{
    QList<Op> out;
    for (const Op &op : m_pEngine->ops) {
        if (op.kind == p_kind)
            out << op;
    }
    return out;
}

// The pointer leads into the engine's own list, so use it before clear() or further painting
// changes that list.
const PaintRecorder::Op *PaintRecorder::text(const QString &p_sText) const
{
    for (const Op &op : m_pEngine->ops) {
        if (op.kind == Op::Text && op.sText == p_sText)
            return &op;
    }
    return nullptr;
}

void PaintRecorder::clear()
{
    m_pEngine->ops.clear();
}

int PaintRecorder::metric(PaintDeviceMetric p_metric) const
{
    switch (p_metric) {
    case PdmWidth:
        return m_size.width();
    case PdmHeight:
        return m_size.height();
    case PdmWidthMM:
        // 25.4 mm per inch over 96 dots per inch, in whole numbers: a width of 400 gives 105 mm.
        // Keep it in step with the DPI below.
        return m_size.width() * 254 / 960;
    case PdmHeightMM:
        return m_size.height() * 254 / 960;
    case PdmNumColors:
        return 0x7fffffff;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return 96;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
}
