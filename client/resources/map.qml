import QtQuick 2.0
import QtPositioning 5.5
import QtLocation 5.13
import QtQuick.Controls 2.1

// The gateways of the chosen VPN on an OpenStreetMap map. The host fills it
// through the two marker models and the four on...() functions below; the
// document calls nothing in the host. Without a reachable tile server the
// map stays a plain background and markers, dashboard and popups still work.
Rectangle {
    id: mapContainer

    property int gatewaysCount: 0
    property int usersCount: 0
    // The gateway whose subnets popup was opened last, "-1" for none.
    property string gatewayID: "-1"

    // Every backend text goes into rich text through here, so a name or a
    // description holding markup is shown as it is written.
    function escapeHtml(value) {
        return String(value === undefined || value === null ? "" : value)
            .replace(/&/g, "&amp;")
            .replace(/</g, "&lt;")
            .replace(/>/g, "&gt;")
            .replace(/"/g, "&quot;")
            .replace(/'/g, "&#39;")
    }

    function onGatewayUpdate(gateways) {
        gatewaysCount = gateways
        fillDashboardContent()
    }

    function onUserUpdate(users) {
        usersCount = users
        fillDashboardContent()
    }

    // The subnets document that becomes the popup's text when the popup is
    // about to show: a hidden popup's rich text is not laid out again for
    // every document handed over.
    property string pendingSubnets: ""
    property bool subnetsPending: false

    function onForceSubnetsPopupCode(subnetsJsonString, currentGatewayID) {
        // While a gateway's popup is chosen only that gateway's data
        // replaces its text.
        if (gatewayID !== "-1" && gatewayID !== String(currentGatewayID))
            return
        if (subnetsPopup.visible) {
            subnetsPending = false
            subnetsText.text = generateSubnetsPopupHTML(subnetsJsonString)
            subnetsPopup.close()
            subnetsPopup.open()
        } else {
            pendingSubnets = subnetsJsonString === undefined || subnetsJsonString === null
                    ? "" : String(subnetsJsonString)
            subnetsPending = true
        }
    }

    function onResetGatewayID(vpnID) {
        gatewayID = "-1"
        map.vpnChanged = true
    }

    function fillDashboardContent() {
        var cell = "<td align=\"center\" valign=\"middle\">"
        dashboardText.text = "<table align=\"center\">"
            + "<tr>" + cell + "<img src=\"gatewayMarkerS.png\"></td>" + cell + "<b>" + gatewaysCount + "</b></td></tr>"
            + "<tr>" + cell + "<img src=\"userMarkerS.png\"></td>" + cell + "<b>" + usersCount + "</b></td></tr>"
            + "</table>"
    }

    function deviceTypeImage(type) {
        switch (String(type)) {
        case "PC_DESKTOP": return "ic_desktop.png"
        case "HMI": return "ic_hmi.png"
        case "PLC": return "ic_plc.png"
        case "BOARD": return "pcb_icon.png"
        case "GW": return "gw_icon.png"
        default: return "device_icon.png"
        }
    }

    function deviceStatusCell(status) {
        var text = String(status === undefined || status === null ? "" : status)
        var style
        if (text === "NOT CONNECTED") {
            style = "background-color: #e07f7f; color: #ffffff; white-space: pre; vertical-align: middle"
        } else if (text === "CONNECTING" || text === "CONNECTED") {
            style = "background-color: #92bd6c; color: #ffffff; white-space: pre;"
        } else {
            style = "background-color: #b0b0b0; color: #606060; white-space: pre;"
            text = "UNKNOWN"
        }
        return "<span style=\"" + style + "\"> " + escapeHtml(text) + " </span>"
    }

    function generateSubnetsPopupHTML(subnetsJsonString) {
        var subnets = []
        try {
            var parsed = JSON.parse(subnetsJsonString)
            if (parsed && Array.isArray(parsed.subnets))
                subnets = parsed.subnets
        } catch (error) {
            subnets = []
        }
        if (subnets.length === 0)
            return "No devices registered."

        var cell = "<td align=\"center\" valign=\"middle\">"
        var blank = cell + "&nbsp;</td>"
        var html = "<table cellpadding=\"3\">"
        html += "<tr>" + blank + cell + "ADDRESS</td>" + cell + "MAPPED ADDRESS</td>"
              + cell + "CONNECTED DEVICES</td>" + blank + blank + "</tr>"
        for (var i = 0; i < subnets.length; ++i) {
            var subnet = subnets[i] || {}
            var devices = Array.isArray(subnet.subnets_devices) ? subnet.subnets_devices : []
            html += "<tr>" + cell + "<img src=\"subnets.png\"></td>"
                  + cell + escapeHtml(subnet.subnets_ipaddress) + "</td>"
                  + cell + escapeHtml(subnet.subnets_remap) + "</td>"
                  + cell + devices.length + "</td>" + blank + blank + "</tr>"
            for (var j = 0; j < devices.length; ++j) {
                var device = devices[j] || {}
                html += "<tr>" + blank
                      + cell + "<img src=\"" + deviceTypeImage(device.devices_type) + "\"></td>"
                      + cell + escapeHtml(device.devices_name) + "</td>"
                      + cell + escapeHtml(device.devices_description) + "</td>"
                      + cell + escapeHtml(device.devices_ipaddress) + "</td>"
                      + cell + deviceStatusCell(device.devices_status) + "</td></tr>"
            }
        }
        html += "</table>"
        return html
    }

    Map {
        id: map
        objectName: "mainMap"
        anchors.fill: parent

        property int counter: 0
        property bool vpnChanged: true
        property int lastGatewayCount: 0

        plugin: Plugin {
            name: "osm"
        }
        minimumZoomLevel: 1
        zoomLevel: (maximumZoomLevel - minimumZoomLevel) / 2
        center: QtPositioning.coordinate(41.889540, 12.500193)

        // Room kept clear around the markers' tips when the view fits them:
        // a marker rises 47 px above its tip and hangs 13 px below it, and
        // "Reset View" sits at the bottom.
        readonly property int fitMarginTop: 60
        readonly property int fitMarginBottom: 75
        readonly property int fitMarginSide: 40
        // A fit asked for before the map could show it (no size yet).
        property bool fitPending: false
        // The camera the last fit left; while the view still shows it, a
        // new size (the window maximised after login) fits again.
        property real fittedZoom: -1
        property real fittedLatitude: 0
        property real fittedLongitude: 0

        // Fits the view to the markers' positions, every marker whole and
        // clear of the button. One marker (or several on one spot) is
        // centred at a regional zoom; without markers the view stays.
        function resetView() {
            var positions = []
            // Read once: every read of the property builds the whole list.
            var items = mapItems
            for (var i = 0; i < items.length; ++i) {
                var position = items[i].coordinate
                if (position && position.isValid)
                    positions.push(position)
            }
            if (positions.length === 0)
                return
            // Fitting takes one margin for all four sides: take the mean of
            // each pair, then move the view by half the difference.
            var margin = Math.max(fitMarginSide, (fitMarginTop + fitMarginBottom) / 2)
            fitPending = !mapReady || width <= 2 * margin || height <= 2 * margin
            if (fitPending)
                return
            var region = QtPositioning.rectangle(positions)
            // From a close zoom: at a world view the map would clamp the new
            // centre to the latitudes that view allows.
            zoomLevel = 10
            if (region.width === 0 && region.height === 0) {
                center = region.center
            } else {
                fitViewportToGeoShape(region, margin)
                center = toCoordinate(Qt.point(width / 2, height / 2 + (fitMarginBottom - fitMarginTop) / 2), false)
            }
            fittedZoom = zoomLevel
            fittedLatitude = center.latitude
            fittedLongitude = center.longitude
        }

        function fitAgainAfterResize() {
            if (fitPending || (zoomLevel === fittedZoom && center.latitude === fittedLatitude
                               && center.longitude === fittedLongitude))
                Qt.callLater(resetView)
        }
        onWidthChanged: fitAgainAfterResize()
        onHeightChanged: fitAgainAfterResize()

        function forceSubnetPopupVisibility(isVisible) {
            if (isVisible)
                subnetsPopup.open()
            else
                subnetsPopup.close()
        }

        onMapReadyChanged: {
            if (mapReady)
                resetView()
        }

        // After a VPN change the view fits the new markers once all of them
        // (and the removal of the old ones) have reached the map.
        onMapItemsChanged: {
            if (!vpnChanged)
                return
            if (counter === mapContainer.gatewaysCount + lastGatewayCount - 1) {
                counter = 0
                vpnChanged = false
                lastGatewayCount = mapContainer.gatewaysCount
                resetView()
            } else {
                counter++
            }
        }

        MapItemView {
            model: gatewayMarkerModel
            delegate: MapQuickItem {
                id: marker
                coordinate: model.position
                anchorPoint.x: markerImage.width * 0.5
                anchorPoint.y: markerImage.height * 0.78

                sourceItem: Image {
                    id: markerImage
                    width: 60
                    height: 60
                    source: String(model.gw_status).localeCompare("DISCONNECTED") === 0
                            ? "gatewayMarkerRed.png" : "gatewayMarker.png"
                    opacity: markerArea.containsMouse ? 0.75 : 1.0

                    MouseArea {
                        id: markerArea
                        objectName: "gatewayMarkerArea"
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor

                        onEntered: {
                            gatewayPopupLoader.active = true
                            var popup = gatewayPopupLoader.item
                            popup.text =
                                "<b>Name: " + mapContainer.escapeHtml(model.name) + "</b><br>"
                                + "<b>HW part no: " + mapContainer.escapeHtml(model.hw_part) + "</b><br>"
                                + "<b>VPN: " + mapContainer.escapeHtml(model.vpn_name) + "</b><br>"
                                + "<b>Status: " + mapContainer.escapeHtml(model.gw_status) + "</b><br>"
                                + "<b>Public IP: " + mapContainer.escapeHtml(model.gw_public_ipaddress) + "</b><br>"
                                + "<b>VPN IP: " + mapContainer.escapeHtml(model.gw_vpn_ipaddress) + "</b><br>"
                                + "<b>Position: " + mapContainer.escapeHtml(model.position) + "</b>"
                            popup.open()
                        }
                        onExited: {
                            if (gatewayPopupLoader.item)
                                gatewayPopupLoader.item.close()
                        }
                        onClicked: {
                            mapContainer.gatewayID = model.gw_id
                            mapContainer.subnetsPending = false
                            subnetsText.text = mapContainer.generateSubnetsPopupHTML(model.subnets)
                            subnetsPopup.open()
                        }
                    }

                    // The gateway popup is made the first time the pointer
                    // enters the marker, not with every marker.
                    Loader {
                        id: gatewayPopupLoader
                        active: false
                        sourceComponent: Popup {
                            id: gatewayPopup
                            objectName: "gatewayPopup"
                            property alias text: gatewayPopupText.text
                            parent: markerImage
                            x: 70
                            focus: true
                            opacity: 0.75
                            background: Rectangle {
                                radius: 15
                            }
                            contentItem: Text {
                                id: gatewayPopupText
                                objectName: "gatewayPopupText"
                                textFormat: Text.RichText
                            }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: dashboard
        objectName: "dashboard"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.topMargin: 30
        anchors.leftMargin: 30
        width: 85
        height: 110
        radius: 15
        color: "#ffffff"
        opacity: 0.7

        Text {
            id: dashboardText
            objectName: "dashboardText"
            anchors.fill: parent
            color: "black"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.RichText
        }
    }

    Popup {
        id: subnetsPopup
        objectName: "subnetsPopup"
        parent: mapContainer
        x: Math.floor(Math.floor(parent.width) - Math.ceil(width) - 0.5)
        y: 0
        closePolicy: Popup.CloseOnPressOutside
        opacity: 0.9
        onAboutToShow: {
            if (mapContainer.subnetsPending) {
                mapContainer.subnetsPending = false
                subnetsText.text = mapContainer.generateSubnetsPopupHTML(mapContainer.pendingSubnets)
            }
        }
        background: Rectangle {
            radius: 15
            color: "#464646"
        }
        contentItem: Text {
            id: subnetsText
            objectName: "subnetsText"
            color: "white"
            textFormat: Text.RichText
        }
    }

    RoundButton {
        id: resetButton
        objectName: "resetButton"
        width: 200
        radius: 15
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 10
        text: "Reset View"
        contentItem: Text {
            text: resetButton.text
            font.bold: true
            color: "white"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: resetButton.radius
            color: "#464646"
        }
        onClicked: map.resetView()
    }
}
