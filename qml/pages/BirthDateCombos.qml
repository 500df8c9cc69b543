import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Main.js" as Main

// Year, month and day of a Jalali birth date. In reading order: day, month, year.
RowLayout {
    id: birthDateCombos

    // The settings page pads the days ("01"), the wizard does not ("1").
    property bool padDays: true
    property alias comboYear: comboYear
    property alias comboMonth: comboMonth
    property alias comboDay: comboDay

    // Unix seconds of local midnight of the chosen date.
    function timestamp() {
        return jalaliDate.jalaliToUnixTimestamp(Main.persianNumberToEnglish(comboYear.currentText),
                                                Main.persianNumberToEnglish(comboMonth.currentIndex + 1),
                                                Main.persianNumberToEnglish(comboDay.currentIndex + 1))
    }

    ComboBox {
        id: comboDay
        objectName: "comboDay"
        Accessible.name: qsTr("روز")
        Component.onCompleted: {
            var days = []
            for (var d = 1; d <= 31; ++d)
                days.push(Main.englishNumberToPersian(padDays && d < 10 ? "0" + d : d))
            model = days
        }
    }
    ComboBox {
        id: comboMonth
        objectName: "comboMonth"
        Accessible.name: qsTr("ماه")
        implicitWidth: 130
        model: ["فروردین", "اردیبهشت", "خرداد", "تیر", "مرداد", "شهریور", "مهر", "آبان", "آذر",
            "دی", "بهمن", "اسفند"]
    }
    ComboBox {
        id: comboYear
        objectName: "comboYear"
        Accessible.name: qsTr("سال")
        Component.onCompleted: {
            var years = []
            for (var i = 0; i < 200; ++i)
                years.push(Main.englishNumberToPersian(1300 + i))
            model = years
        }
    }
}
