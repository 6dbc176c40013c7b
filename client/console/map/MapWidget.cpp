/*
 * Lays out the map view and forwards calls to it. Adding and clearing go through MapWidgetOSM,
 * which also notifies the document, while a status update goes straight to the gateway model. Rows
 * follow the order of adding, and clearMap() makes them start at 0 again.
 */
#include "MapWidget.h"

#include "GatewayMarkerModel.h"
#include "MapWidgetOSM.h"

#include <QGridLayout>

MapWidget::MapWidget(QWidget *p_pParent)
    : QWidget(p_pParent)
{
    setObjectName(QStringLiteral("MapWidget"));
    resize(1126, 846);
    setContextMenuPolicy(Qt::NoContextMenu);
    setWindowTitle(QStringLiteral("Form"));

    auto *l_pGrid = new QGridLayout(this);
    l_pGrid->setObjectName(QStringLiteral("gridLayout"));
    auto *l_pContainer = new QGridLayout();
    l_pContainer->setObjectName(QStringLiteral("gridLayoutContainer"));
    l_pContainer->setSizeConstraint(QLayout::SetMaximumSize);
    l_pContainer->setVerticalSpacing(0);
    l_pGrid->addLayout(l_pContainer, 0, 0);

    m_pMapWidgetOSM = new MapWidgetOSM(this);
    m_pMapWidgetOSM->setObjectName(QStringLiteral("mapWidgetOSM"));
    m_pMapWidgetOSM->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_pMapWidgetOSM->setMinimumSize(100, 100);
    l_pContainer->addWidget(m_pMapWidgetOSM, 0, 0);

    // The signal is also raised from outside, by PageMap's own vpnChanged, and ends in the
    // document's onResetGatewayID.
    connect(this, &MapWidget::vpnChanged, m_pMapWidgetOSM, &MapWidgetOSM::onVpnChanged);
}

// The view hands the popup the "subnets" entry of these attributes, so the text must already be in
// them; this path takes no AttributeSource.
void MapWidget::addGatewayMarker(QGeoCoordinate p_coordinate, MarkerModel::MarkerAttributes p_attributes)
{
    m_pMapWidgetOSM->addGatewayMarker(p_coordinate, p_attributes);
}

void MapWidget::addUserMarker(MarkerModel::MarkerAttributes p_attributes)
{
    m_pMapWidgetOSM->addUserMarker(p_attributes);
}

void MapWidget::addGatewayMarkers(const QVector<MarkerModel::Marker> &p_markers)
{
    m_pMapWidgetOSM->addGatewayMarkers(p_markers);
}

void MapWidget::addUserMarkers(int p_iCount, const MarkerModel::MarkerAttributes &p_attributes)
{
    m_pMapWidgetOSM->addUserMarkers(p_iCount, p_attributes);
}

// The model's dataChanged carries the new texts to the views, so no document function is called. A
// row out of range is ignored.
void MapWidget::updateGatewayMarker(int p_iRow, const MarkerModel::MarkerAttributes &p_attributes)
{
    m_pMapWidgetOSM->gatewayModel()->setAttributes(p_iRow, p_attributes);
}

void MapWidget::clearMap()
{
    m_pMapWidgetOSM->clearMap();
}
