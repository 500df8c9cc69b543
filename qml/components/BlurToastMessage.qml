import QtQuick 2.15
import QtGraphicalEffects 1.15
import "../Main.js" as Main

// A non-modal notice that slides up from the bottom of the page area on frosted glass.
Item {
    id: mainItem

    property string strMessage
    property int interval: 10000

    state: "hidden"
    // Out of sight below the page, the shadow would still peek over the bottom edge.
    visible: state === "normal" || toastTransition.running

    function show() {
        timerVisibility.start()
        mainItem.state = "normal"
    }

    function close() {
        mainItem.state = "hidden"
    }

    Timer {
        id: timerVisibility
        interval: mainItem.interval
        running: false
        repeat: false
        onTriggered: mainItem.close()
    }

    DropShadow {
        anchors.fill: fastBlur
        horizontalOffset: 0
        verticalOffset: 0
        radius: 18
        samples: 37
        color: "#85333333"
        source: rectToastBackground
    }

    FastBlur {
        id: fastBlur
        x: textToast.x
        y: textToast.y
        width: textToast.width
        height: textToast.height
        clip: true
        radius: 40
        opacity: 0.85
        source: ShaderEffectSource {
            sourceItem: mainContent
            sourceRect: Qt.rect(fastBlur.x, fastBlur.y, fastBlur.width, fastBlur.height)
        }
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: rectToastMask
        }

        // A light veil over the frost keeps the dark text readable on the dark pictures too.
        Rectangle {
            id: rectToastBackground
            anchors.fill: parent
            color: "white"
            opacity: 0.6
            radius: 40
            clip: true
        }
    }

    Rectangle {
        id: rectToastMask
        anchors.fill: fastBlur
        radius: 40
        visible: false
    }

    Text {
        id: textToast
        objectName: "textToast"
        width: Math.min(mainItem.width - 40, Main.px(400))
        font.pointSize: Main.basePt()
        anchors.horizontalCenter: parent.horizontalCenter
        topPadding: 14
        bottomPadding: 14
        leftPadding: 10
        rightPadding: 10
        horizontalAlignment: Text.AlignHCenter
        text: mainItem.strMessage
        color: Main.textColor
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
    }

    states: [
        State {
            name: "normal"
            AnchorChanges {
                target: textToast
                anchors.top: undefined
                anchors.bottom: mainItem.bottom
            }
            PropertyChanges {
                target: textToast
                anchors.bottomMargin: 100
            }
        },
        State {
            name: "hidden"
            AnchorChanges {
                target: textToast
                anchors.top: mainItem.bottom
                anchors.bottom: undefined
            }
        }
    ]

    transitions: Transition {
        id: toastTransition
        AnchorAnimation {
            duration: 850
            easing.type: Easing.InOutBack
        }
    }
}
