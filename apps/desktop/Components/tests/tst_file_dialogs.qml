import QtCore
import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

// The program's own file dialogs where no desktop file chooser answers
// (Qt's widget dialog, as here), used as a person does: they open in the
// home folder, a Save dialog offers the name and its button says Save, in
// English and Spanish, drawn in the Theme's colours; a typed name survives
// entering another folder and saves there, by Return or by the button; a
// new folder can be made; the folder chooser gives the folder chosen.
Item {
    id: root
    width: 900
    height: 640

    readonly property url home: StandardPaths.writableLocation(StandardPaths.HomeLocation)

    Component {
        id: saveComponent
        SaveFileDialog { title: "Save the recovery key" }
    }
    Component {
        id: folderComponent
        ChooseFolderDialog { title: "Choose a folder"; acceptLabel: "Use as Destination" }
    }
    SignalSpy { id: acceptedSpy; signalName: "accepted" }

    TestCase {
        name: "FileDialogs"
        when: windowShown

        function localPath(url) {
            return decodeURIComponent(String(url).replace(/^file:\/\//, ""))
        }

        function cleanup() {
            acceptedSpy.clear()
            testSupport.setLanguage("en")
            testSupport.setDark(false)
        }

        function openSave(folder, name) {
            const dialog = createTemporaryObject(saveComponent, root)
            if (folder !== "")
                dialog.currentFolder = "file://" + folder
            acceptedSpy.target = dialog
            dialog.openFor(name)
            tryVerify(() => FileDialogDriver.shown(dialog), 5000, "the dialog is shown")
            return dialog
        }

        function test_theSaveDialogOpensAtHomeWithTheNameAndSaysSave_data() {
            const english = { language: "en", verb: "Save", cancel: "Cancel", open: "Open",
                              words: ["File name:", "Files of type:", "Create New Folder"] }
            // Qt's own texts too, from Qt's catalogue and, where the program
            // words them otherwise, from its own.
            const spanish = { language: "es", verb: "Guardar", cancel: "Cancelar", open: "Abrir",
                              words: ["Nombre del archivo:", "Archivos de tipo:", "Crear nueva carpeta"] }
            let rows = []
            for (const look of [english, spanish])
                for (const dark of [false, true])
                    rows.push(Object.assign({ tag: look.language + (dark ? "-dark" : "-light"), dark: dark }, look))
            return rows
        }
        function test_theSaveDialogOpensAtHomeWithTheNameAndSaysSave(data) {
            testSupport.setLanguage(data.language)
            testSupport.setDark(data.dark)
            const dialog = openSave("", "tolm-recovery-key.txt")
            compare(FileDialogDriver.folder(dialog), localPath(root.home))
            compare(FileDialogDriver.name(dialog), "tolm-recovery-key.txt")
            const texts = FileDialogDriver.texts(dialog)
            verify(texts.indexOf(data.verb) >= 0, texts.join(", "))
            verify(texts.indexOf(data.cancel) >= 0, texts.join(", "))
            verify(texts.indexOf(data.open) < 0, texts.join(", "))
            for (const word of data.words)
                verify(texts.indexOf(word) >= 0, word + " in " + texts.join(", "))
            // The computer and the home folder among the places.
            const places = FileDialogDriver.places(dialog)
            verify(places.indexOf(localPath(root.home)) >= 0, places.join(", "))
            // The Theme's colours: the path bar's text on its field, the
            // chosen row's name on the selection.
            compare(FileDialogDriver.colour(dialog, "window"), String(Theme.window))
            compare(FileDialogDriver.colour(dialog, "base"), String(Theme.base))
            compare(FileDialogDriver.colour(dialog, "text"), String(Theme.text))
            compare(FileDialogDriver.colour(dialog, "highlight"), String(Theme.palette.highlight))
            compare(FileDialogDriver.colour(dialog, "highlightedText"), String(Theme.palette.highlightedText))
            verify(FileDialogDriver.shot(dialog, "fallback-save-dialog-" + (data.dark ? "dark" : "light") + "-"
                                         + data.language) !== "")
            dialog.close()
            tryVerify(() => !dialog.visible)
        }

        // In Spanish every word of the dialog is the program's: its labels
        // and buttons, the columns and the kinds of the entries listed ("Carpeta",
        // never "Folder"), the file types; "archivo" and "carpeta", never
        // "fichero" or "directorio".
        function test_theDialogSpeaksAsTheProgramDoes_data() {
            return [{ tag: "save", folders: false }, { tag: "folder chooser", folders: true }]
        }
        function test_theDialogSpeaksAsTheProgramDoes(data) {
            testSupport.setLanguage("es")
            const start = testSupport.makeTempDir()
            verify(FileDialogDriver.makePath(start + "/usb"))
            verify(FileDialogDriver.writeFile(start + "/clave.txt", 1550000))
            let dialog = null
            if (data.folders) {
                dialog = createTemporaryObject(folderComponent, root)
                dialog.currentFolder = "file://" + start
                dialog.open()
                tryVerify(() => FileDialogDriver.shown(dialog), 5000, "the dialog is shown")
            } else {
                dialog = openSave(start, "clave.txt")
            }
            FileDialogDriver.showDetails(dialog)
            tryVerify(() => FileDialogDriver.listed(dialog).some(line => line.startsWith("usb |")), 10000,
                      "the folder is listed: " + FileDialogDriver.listed(dialog).join(" / "))
            const listed = FileDialogDriver.listed(dialog)
            const usb = listed.find(line => line.startsWith("usb |"))
            verify(usb.split(" | ").indexOf("Carpeta") >= 0, usb)
            // A file's size as the program writes sizes ("1,6 MB", not
            // the system's "1.5 MiB").
            if (!data.folders) {
                const file = listed.find(line => line.startsWith("clave.txt |"))
                verify(file !== undefined, listed.join(" / "))
                compare(file.split(" | ")[1], SearchTexts.byteCount(1550000))
            }
            const words = FileDialogDriver.texts(dialog).concat(listed)
            const foreign = words.filter(word => /ficher|directorio|\bFolder\b|\bFile\b|\bDirectory\b/i.test(word))
            compare(foreign, [], "words that are not the program's: " + foreign.join(", "))
            verify(FileDialogDriver.shot(dialog, "fallback-" + (data.folders ? "folder" : "save") + "-dialog-list-es") !== "")
            dialog.close()
            tryVerify(() => !dialog.visible)
        }

        // Entering a folder (a USB drive) keeps the name typed; Return or
        // Save saves it there as a new file; the next opening starts there.
        function test_aTypedNameSavesIntoTheFolderShown_data() {
            return [{ tag: "by Return", byReturn: true }, { tag: "by Save", byReturn: false }]
        }
        function test_aTypedNameSavesIntoTheFolderShown(data) {
            const start = testSupport.makeTempDir()
            verify(FileDialogDriver.makePath(start + "/usb"))
            const dialog = openSave(start, "tolm-recovery-key.txt")
            FileDialogDriver.typeName(dialog, "my key.txt")
            tryVerify(() => FileDialogDriver.enterListed(dialog, "usb"), 10000, "the dialog to enter usb")
            compare(FileDialogDriver.folder(dialog), start + "/usb")
            compare(FileDialogDriver.name(dialog), "my key.txt")
            if (data.byReturn)
                FileDialogDriver.pressReturn(dialog)
            else
                FileDialogDriver.clickAccept(dialog)
            tryCompare(acceptedSpy, "count", 1, 5000)
            compare(localPath(dialog.selectedFile), start + "/usb/my key.txt")
            verify(!dialog.visible)

            dialog.openFor("tolm-recovery-key.txt")
            tryVerify(() => FileDialogDriver.shown(dialog), 5000)
            compare(FileDialogDriver.folder(dialog), start + "/usb")
            compare(FileDialogDriver.name(dialog), "tolm-recovery-key.txt")
            dialog.close()
            tryVerify(() => !dialog.visible)
        }

        // The list of files gives sizes as the rest of the program does, in
        // decimal units, never Qt's KiB and MiB.
        function test_theFilesListTheirSizesInTheProgramsUnits() {
            const start = testSupport.makeTempDir()
            verify(FileDialogDriver.writeFile(start + "/notes.txt", 1500))
            verify(FileDialogDriver.writeFile(start + "/mail.txt", 15500000))
            const dialog = openSave(start, "key.txt")
            FileDialogDriver.showDetails(dialog)
            const sizeOf = name => {
                const line = FileDialogDriver.listed(dialog).find(entry => entry.startsWith(name + " |"))
                return line === undefined ? "" : line.split(" | ")[1]
            }
            tryVerify(() => sizeOf("notes.txt") !== "" && sizeOf("mail.txt") !== "", 10000, "the files listed")
            compare(sizeOf("notes.txt"), "2 KB")
            compare(sizeOf("mail.txt"), "15.5 MB")
            FileDialogDriver.shot(dialog, "file-dialog-sizes")
            dialog.close()
        }

        function test_aNewFolderIsMadeInTheFolderShown() {
            const start = testSupport.makeTempDir()
            const dialog = openSave(start, "key.txt")
            FileDialogDriver.makeFolder(dialog, "Backups")
            tryVerify(() => FileDialogDriver.exists(start + "/Backups"), 5000, "the new folder")
            dialog.close()
        }

        function test_theFolderDialogOpensAtHomeAndGivesTheFolderChosen() {
            const dialog = createTemporaryObject(folderComponent, root)
            acceptedSpy.target = dialog
            dialog.open()
            tryVerify(() => FileDialogDriver.shown(dialog), 5000, "the dialog is shown")
            compare(FileDialogDriver.folder(dialog), localPath(root.home))
            const texts = FileDialogDriver.texts(dialog)
            verify(texts.indexOf("Use as Destination") >= 0, texts.join(", "))
            dialog.close()
            tryVerify(() => !dialog.visible)

            const start = testSupport.makeTempDir()
            verify(FileDialogDriver.makePath(start + "/Tolm Backup"))
            dialog.currentFolder = "file://" + start
            dialog.open()
            tryVerify(() => FileDialogDriver.shown(dialog), 5000)
            tryVerify(() => FileDialogDriver.enterListed(dialog, "Tolm Backup"), 10000, "the dialog to enter the folder")
            compare(FileDialogDriver.folder(dialog), start + "/Tolm Backup")
            FileDialogDriver.clickAccept(dialog)
            tryCompare(acceptedSpy, "count", 1, 5000)
            compare(localPath(dialog.selectedFolder), start + "/Tolm Backup")
        }
    }
}
