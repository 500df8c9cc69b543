import QtQuick 2.15

// Holds one of the window's overlays and builds it the first time it is opened, so the
// window's first frame does not wait for overlays that may never be shown. Sized and stacked
// where the overlay would be; the overlay keeps its own object name.
Loader {
    active: false

    // The overlay, built now if it was not yet.
    function built() {
        active = true
        return item
    }

    // Closing an overlay that was never opened has nothing to do.
    function close() {
        if (item)
            item.close()
    }
}
