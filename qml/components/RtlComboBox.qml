import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A combo box whose list reads right to left like the form around it: the list opens in the
// window's overlay, which the page's mirroring does not reach.
ComboBox {
    id: control

    delegate: ItemDelegate {
        width: ListView.view ? ListView.view.width : control.width
        LayoutMirroring.enabled: true
        text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole]
                                                               : model[control.textRole])
                               : modelData
        Material.foreground: control.currentIndex === index ? control.Material.accent
                                                            : control.Material.foreground
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
    }
}
