#include "MapWidgetOSM.h"

#include "GatewayMarkerModel.h"
#include "NativeBackground.h"
#include "TessalResources.h"
#include "UserMarkerModel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>

MapWidgetOSM::MapWidgetOSM(QWidget *p_pParent)
    : QWidget(p_pParent)
{
    // The document and its images live in a static library: registered
    // here too, so the page never shows an empty view.
    TessalResources::init();
    setObjectName(QStringLiteral("MapWidgetOSM"));
    resize(360, 394);
    setWindowTitle(QStringLiteral("Form"));

    auto *l_pGrid = new QGridLayout(this);
    l_pGrid->setObjectName(QStringLiteral("gridLayout"));
    auto *l_pRow = new QHBoxLayout();
    l_pRow->setObjectName(QStringLiteral("horizontalLayout"));
    l_pRow->setSpacing(0);
    l_pRow->setSizeConstraint(QLayout::SetMaximumSize);
    l_pGrid->addLayout(l_pRow, 0, 0);

    m_pView = new QQuickView();
    m_pContainer = QWidget::createWindowContainer(m_pView, this);
    l_pRow->addWidget(m_pContainer);

    m_pUserModel = new UserMarkerModel(this);
    m_pGatewayModel = new GatewayMarkerModel(this);
    m_pView->rootContext()->setContextProperty(QStringLiteral("userMarkerModel"), m_pUserModel);
    m_pView->rootContext()->setContextProperty(QStringLiteral("gatewayMarkerModel"), m_pGatewayModel);
    m_pView->setSource(QUrl(QStringLiteral("qrc:///map.qml")));
    m_pView->setResizeMode(QQuickView::SizeRootObjectToView);

    // The view draws its first frame a while after it is shown (longer on a
    // busy machine): until then, and where growing uncovers new area, its
    // window shows the map's own plain colour.
    QColor l_background = m_pView->color();
    if (QObject *l_pMap = m_pView->rootObject() ? m_pView->rootObject()->findChild<QObject *>(QStringLiteral("mainMap"))
                                                 : nullptr)
        l_background = l_pMap->property("color").value<QColor>();
    new NativeBackground(m_pView, l_background);
}

MapWidgetOSM::~MapWidgetOSM()
{
    // The container owns the view: both go before the models the document
    // still refers to.
    delete m_pContainer;
}

void MapWidgetOSM::callDocument(const char *p_pFunction, const QVariant &p_first, const QVariant &p_second,
                                int p_iArgs)
{
    QQuickItem *l_pRoot = m_pView->rootObject();
    if (!l_pRoot)
        return;
    QVariant l_result;
    if (p_iArgs == 2)
        QMetaObject::invokeMethod(l_pRoot, p_pFunction, Q_RETURN_ARG(QVariant, l_result), Q_ARG(QVariant, p_first),
                                  Q_ARG(QVariant, p_second));
    else
        QMetaObject::invokeMethod(l_pRoot, p_pFunction, Q_RETURN_ARG(QVariant, l_result), Q_ARG(QVariant, p_first));
}

void MapWidgetOSM::addGatewayMarker(QGeoCoordinate p_coordinate, MarkerModel::MarkerAttributes p_attributes)
{
    m_pGatewayModel->addMarker(p_coordinate, p_attributes);
    callDocument("onGatewayUpdate", m_pGatewayModel->rowCount());
    callDocument("onForceSubnetsPopupCode", p_attributes.value(QStringLiteral("subnets")),
                 p_attributes.value(QStringLiteral("gw_id")), 2);
}

void MapWidgetOSM::addGatewayMarkers(const QVector<MarkerModel::Marker> &p_markers)
{
    if (p_markers.isEmpty())
        return;
    const int l_iFirst = m_pGatewayModel->rowCount();
    m_pGatewayModel->addMarkers(p_markers);
    callDocument("onGatewayUpdate", m_pGatewayModel->rowCount());
    // Of the markers' subnets documents the popup would keep the last one it
    // takes: the chosen gateway's, or with none chosen the last marker's.
    // Only that one is built and handed over.
    QQuickItem *l_pRoot = m_pView->rootObject();
    const QString l_sChosen = l_pRoot ? l_pRoot->property("gatewayID").toString() : QString();
    for (int l_iRow = m_pGatewayModel->rowCount() - 1; l_iRow >= l_iFirst; --l_iRow) {
        const QModelIndex l_index = m_pGatewayModel->index(l_iRow);
        const QString l_sId = l_index.data(GatewayMarkerModel::GwIdRole).toString();
        if (l_sChosen == QLatin1String("-1") || l_sChosen == l_sId) {
            callDocument("onForceSubnetsPopupCode", l_index.data(GatewayMarkerModel::SubnetsRole), l_sId, 2);
            break;
        }
    }
}

void MapWidgetOSM::addUserMarkers(int p_iCount, const MarkerModel::MarkerAttributes &p_attributes)
{
    if (p_iCount <= 0)
        return;
    m_pUserModel->addMarkers(QVector<MarkerModel::Marker>(p_iCount, {QGeoCoordinate(0, 0), p_attributes, {}}));
    callDocument("onUserUpdate", m_pUserModel->rowCount());
}

void MapWidgetOSM::addUserMarker(MarkerModel::MarkerAttributes p_attributes)
{
    m_pUserModel->addMarker(QGeoCoordinate(0, 0), p_attributes);
    callDocument("onUserUpdate", m_pUserModel->rowCount());
}

void MapWidgetOSM::clearGateways()
{
    m_pGatewayModel->removeAll();
    callDocument("onGatewayUpdate", m_pGatewayModel->rowCount());
}

void MapWidgetOSM::clearUsers()
{
    m_pUserModel->removeAll();
    callDocument("onUserUpdate", m_pUserModel->rowCount());
}

void MapWidgetOSM::clearMap()
{
    m_pGatewayModel->removeAll();
    m_pUserModel->removeAll();
    callDocument("onGatewayUpdate", m_pGatewayModel->rowCount());
    callDocument("onUserUpdate", m_pUserModel->rowCount());
}

void MapWidgetOSM::onVpnChanged(int p_iVpnID)
{
    callDocument("onResetGatewayID", p_iVpnID);
}
