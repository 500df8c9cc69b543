// Shared constants and actions of the window. Every importing file gets its own copy of this
// script; the functions reach the window's objects (stack, the pages, the overlays) by their ids
// through the importer's context, which always descends from main.qml's.

var bgDuration = 1114
var bgEasingType = Easing.OutQuad
// Page changes stay short: a page is there to be read, not to be watched arriving.
var pageDuration = 280
var pageEasingType = Easing.OutExpo
var flipDuration = 600
var flipEasingType = Easing.OutBack
var msgShowDuration = 500
var msgEasingType = Easing.InOutQuad
var msgRectEasingType = Easing.InOutExpo
var pageColor = "#f4f4f4"
var pageRadius = 3
var pageOpacity = 0.94
var textColor = "#333"
// Colours of the month view, each readable on the page's white ground (at least 4.5:1).
var holidayColor = "#c62828"
var mutedColor = "#545b62"
var errorColor = "#c62828"
var accentColor = "#00695c"
// White at 78% over the accent: 4.7:1 on the toolbar, below white's 6.6:1 so it still reads as off.
var toolBarDisabledTextColor = "#c7dedb"
var selectionColor = "#00796b"
// Pages and cards lie on photographs: a nearly opaque ground keeps their text readable.
var cardColor = "#f2ffffff"

// Text grows with the window: 1 at the default size, up to 1.6 on a large screen.
function textScale(item) {
    return Math.max(1, Math.min(1.6, Math.min(item.width / 760, item.height / 520)))
}

function changePage(targetItem) {
    // A switch during a running transition is dropped, not queued.
    if (stack.busy)
        return
    if (stack.currentItem === targetItem) {
        changeBackground()
        return
    }
    settingsPage.active = (targetItem === settingsPage)
    stack.replace(targetItem)
    disablePages(targetItem)
    changeBackground()
}

function changeBackground() {
    // Only a picture that has fully faded in hands over; mid-fade presses change nothing.
    if (imgBackground.opacity === 1) {
        imgBackground.opacity = 0
        imgBackground2.opacity = 1
        imgBackground3.opacity = 0
    } else if (imgBackground2.opacity === 1) {
        imgBackground.opacity = 0
        imgBackground2.opacity = 0
        imgBackground3.opacity = 1
    } else if (imgBackground3.opacity === 1) {
        imgBackground.opacity = 1
        imgBackground2.opacity = 0
        imgBackground3.opacity = 0
    }
}

function disablePages(except_item) {
    var pages = [home, calendarPage, todayHolidays, todayTasksPage, settingsPage, about]
    for (var i = 0; i < pages.length; ++i)
        pages[i].enabled = (pages[i] === except_item)
}

function toggleFlipToSetupWizard() {
    setupWizard.active = true
    flipableMainWindow.flipped = true
}

function toggleFlipToMainContent() {
    setupWizard.active = false
    flipableMainWindow.flipped = false
}

function prepareOverlay(overlay) {
    mainWindow.header.enabled = false
    mainContent.enabled = false
    overlay.mainContent = mainContent
    overlay.blurContent = msgBlur
}

function showOverlay(overlay) {
    msgBlur.opacity = 1
    overlay.show()
}

function showMessage(message) {
    prepareOverlay(glassMessage)
    glassMessage.strMessage = message
    showOverlay(glassMessage)
}

function showLoginPopup() {
    prepareOverlay(loginGlassMessage)
    showOverlay(loginGlassMessage)
}

function showGlassProgressMessage() {
    prepareOverlay(glassProgressMessage)
    showOverlay(glassProgressMessage)
}

function showNewTask() {
    showNewTaskOn("")
}

// The new-reminder card, its date field filled with a Jalali date ("1404/01/05") or empty.
function showNewTaskOn(jalaliDate) {
    prepareOverlay(glassTaskCardNew)
    glassTaskCardNew.reset(jalaliDate)
    showOverlay(glassTaskCardNew)
}

// extra: the record's repeat fields ({rrule, notice, next_occurrence}), where the card has them.
function setTaskProperties(card, id, title, description, triggerDate, triggerTime, createdAt,
                           updatedAt, extra) {
    card.modelId = id
    // Records hold null for an empty description; the cards show it as empty text.
    card.title = (title === null || title === undefined) ? "" : title
    card.description = (description === null || description === undefined) ? "" : description
    card.triggerDate = triggerDate
    card.triggerTime = triggerTime
    card.createdAt = createdAt
    card.updatedAt = updatedAt
    if (card.rrule !== undefined) {
        card.rrule = extra && extra.rrule ? extra.rrule : null
        card.notice = extra && extra.notice !== undefined ? extra.notice : null
    }
}

function showTask(id, title, description, triggerDate, triggerTime, createdAt, updatedAt, extra) {
    prepareOverlay(glassTaskCardView)
    setTaskProperties(glassTaskCardView, id, title, description, triggerDate, triggerTime,
                      createdAt, updatedAt, extra)
    showOverlay(glassTaskCardView)
}

function showEditTask(id, title, description, triggerDate, triggerTime, createdAt, updatedAt,
                      extra) {
    prepareOverlay(glassTaskCardEdit)
    setTaskProperties(glassTaskCardEdit, id, title, description, triggerDate, triggerTime,
                      createdAt, updatedAt, extra)
    glassTaskCardEdit.placeTextFieldValues()
    showOverlay(glassTaskCardEdit)
}

function showRemoveTaskQuestion(id, title) {
    prepareOverlay(glassTaskRemoveQuestion)
    glassTaskRemoveQuestion.modelId = id
    glassTaskRemoveQuestion.strTitle = title
    showOverlay(glassTaskRemoveQuestion)
}

function showToast(message, interval) {
    blurToastMessage.strMessage = message
    blurToastMessage.interval = (interval === undefined) ? 10000 : interval
    blurToastMessage.show()
}

function triggerTimestamp(triggerDate) {
    return triggerDate === -1 ? -1 : jalaliDate.jalaliToUnixTimestamp(triggerDate)
}

// rrule ("" for once) and notice (seconds, null for none) go along when given.
function repeatFields(rrule, notice) {
    return { "rrule": rrule, "notice": notice === undefined ? null : notice }
}

function createTask(title, description, triggerDate, triggerTime, rrule, notice) {
    if (rrule === undefined)
        todayTasks.createTask(title, description, triggerTimestamp(triggerDate), triggerTime)
    else
        todayTasks.createTask(title, description, triggerTimestamp(triggerDate), triggerTime,
                              repeatFields(rrule, notice))
}

function editTask(id, title, description, triggerDate, triggerTime, rrule, notice) {
    if (rrule === undefined)
        todayTasks.editTask(id, title, description, triggerTimestamp(triggerDate), triggerTime)
    else
        todayTasks.editTask(id, title, description, triggerTimestamp(triggerDate), triggerTime,
                            repeatFields(rrule, notice))
}

// Whether a reminder form waits for the answer to its save (it then shows a refusal itself).
function taskFormPending() {
    return (typeof glassTaskCardNew !== "undefined" && glassTaskCardNew.pending)
            || (typeof glassTaskCardEdit !== "undefined" && glassTaskCardEdit.pending)
}

function deleteTask(id) {
    todayTasks.deleteTask(id)
}

var persianDigits = ["۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹"]

function englishNumberToPersian(number) {
    if (number !== 0 && !number)
        return number
    var text = number.toString()
    for (var d = 0; d < 10; ++d)
        text = text.replace(new RegExp(String(d), "g"), persianDigits[d])
    return text
}

function persianNumberToEnglish(number) {
    if (number !== 0 && !number)
        return number
    var text = number.toString()
    for (var d = 0; d < 10; ++d)
        text = text.replace(new RegExp(persianDigits[d], "g"), String(d))
    return text
}
