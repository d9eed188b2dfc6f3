#pragma once

// What a list really paints as text: the list is drawn into a device that
// keeps every text handed to it and where it was drawn, so a test reads the
// words a user sees in a cell, after any shortening, not what the model holds.

#include <QAbstractItemView>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QStringList>
#include <QTransform>

namespace PaintedText {

class Recorder : public QPaintDevice
{
public:
    explicit Recorder(QSize size) : m_size(size) {}
    QPaintEngine *paintEngine() const override { return &m_engine; }

    struct Drawn
    {
        QPointF at; // the start of the text's base line, in the device's pixels
        QString text;
    };
    const QList<Drawn> &drawn() const { return m_engine.drawn; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // Takes every transformation itself, so that text reaches it as text.
    struct Engine : QPaintEngine
    {
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & DirtyTransform)
                transform = state.transform();
        }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            drawn.append({transform.map(p), item.text()});
        }

        QTransform transform;
        QList<Drawn> drawn;
    };
    QSize m_size;
    mutable Engine m_engine;
};

// The text the view paints in the cell at `index` (the pieces drawn there,
// joined).
inline QString inCell(QAbstractItemView *view, const QModelIndex &index)
{
    QWidget *viewport = view->viewport();
    const QRect cell = view->visualRect(index);
    Recorder device(viewport->size());
    // Drawn where it stands in the viewport.
    viewport->render(&device, cell.topLeft(), QRegion(cell), QWidget::DrawChildren);
    QString text;
    for (const Recorder::Drawn &d : device.drawn())
        if (cell.contains(d.at.toPoint()))
            text += d.text;
    return text;
}

} // namespace PaintedText
