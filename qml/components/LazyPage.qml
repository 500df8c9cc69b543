import QtQuick 2.15

// A page of the window built the first time it is shown, so the first frame builds only the
// page it shows. The page comes from its file (`source`): neither its types nor the modules it
// imports are loaded before then. It stays built once shown; the page itself is `page`.
Item {
    id: lazyPage

    property url source
    readonly property Item page: loader.item
    property bool built: false
    onVisibleChanged: if (visible) built = true

    Loader {
        id: loader
        anchors.fill: parent
        active: lazyPage.built || lazyPage.visible
        source: lazyPage.source
    }
}
