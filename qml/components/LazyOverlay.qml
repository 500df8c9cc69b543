import QtQuick 2.15

// Holds one of the window's overlays and builds it the first time it is opened, so the
// window's first frame does not wait for overlays that may never be shown. Sized and stacked
// where the overlay would be. The overlay comes from its file (`url`, so its types and imports
// load only then) or from sourceComponent; `itemName` becomes the built overlay's object name.
Loader {
    active: false

    property url url
    property string itemName
    // Further initial values of the built overlay.
    property var initial: ({})

    // The overlay, built now if it was not yet.
    function built() {
        if (!active) {
            active = true
            if (url.toString() !== "") {
                var values = {}
                for (var key in initial)
                    values[key] = initial[key]
                if (itemName !== "")
                    values.objectName = itemName
                setSource(url, values)
            }
        }
        return item
    }

    // Closing an overlay that was never opened has nothing to do.
    function close() {
        if (item)
            item.close()
    }
}
