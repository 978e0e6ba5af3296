"""Files and sensors: pick files and upload them with a progress bar, save a note, choose a
folder, and watch the motion sensors and the shake detector.

Uploads go to the URL in the field (an http(s) URL, or a path on the page's own server).
A machine without a sensor says so in that sensor's row.
"""

import ruvo

SENSORS = [("Accelerometer", ruvo.Accelerometer), ("UserAccelerometer", ruvo.UserAccelerometer),
           ("Gyroscope", ruvo.Gyroscope), ("Magnetometer", ruvo.Magnetometer), ("Barometer", ruvo.Barometer)]


def main(page: ruvo.Page):
    page.title = "Files and sensors"
    page.padding = 24
    page.scroll = "auto"

    picker = ruvo.FilePicker()
    page.services.append(picker)
    picked = ruvo.Text("No files picked.", color="onSurfaceVariant")
    url = ruvo.TextField(label="Upload URL", value="http://127.0.0.1:8000/upload", expand=True)
    progress = ruvo.ProgressBar(value=0, width=360)
    upload_state = ruvo.Text("")
    files = []

    async def pick(e):
        nonlocal files
        files = await picker.pick_files(allow_multiple=True, dialog_title="Files to upload")
        picked.value = ", ".join(f"{f['name']} ({f['size']} bytes)" for f in files) or "Nothing picked."
        upload.disabled = not files
        page.update()

    async def start_upload(e):
        progress.value = 0
        upload_state.value = "Uploading…"
        page.update()
        await picker.upload([{"id": f["id"], "upload_url": url.value, "method": "PUT"} for f in files])

    def on_upload(e):
        if e.data["error"]:
            upload_state.value = f"{e.data['file_name']}: {e.data['error']}"
        else:
            progress.value = e.data["progress"]
            upload_state.value = f"{e.data['file_name']}: {round(e.data['progress'] * 100)} %"
        page.update()

    picker.on_upload = on_upload

    async def save(e):
        path = await picker.save_file(file_name="note.txt", dialog_title="Save a note",
                                      src_bytes=list("Written by quillmoss.\n".encode()))
        saved.value = f"Saved to {path}" if path else "Not saved."
        page.update()

    async def folder(e):
        path = await picker.get_directory_path(dialog_title="Choose a folder")
        saved.value = f"Folder: {path}" if path else "No folder chosen."
        page.update()

    upload = ruvo.FilledButton("Upload", on_click=start_upload, disabled=True)
    saved = ruvo.Text("")

    rows = []
    for name, cls in SENSORS:
        value = ruvo.Text("waiting…", color="onSurfaceVariant")

        def on_reading(e, value=value):
            d = e.data
            value.value = (f"{d['pressure']:.1f} hPa" if "pressure" in d
                           else f"x {d['x']:.2f}  y {d['y']:.2f}  z {d['z']:.2f}")
            page.update()

        def on_error(e, value=value):
            value.value = e.data["message"]
            page.update()

        page.services.append(cls(interval=500, on_reading=on_reading, on_error=on_error))
        rows.append(ruvo.Row([ruvo.Text(name, width=160, weight="bold"), value]))

    shakes = ruvo.Text("Shake the device.")
    count = 0

    def on_shake(e):
        nonlocal count
        count += 1
        shakes.value = f"Shaken {count} time{'s' if count > 1 else ''}."
        page.update()

    page.services.append(ruvo.ShakeDetector(minimum_shake_count=2, on_shake=on_shake))

    page.add(
        ruvo.Text("Files", theme_style="titleLarge"),
        ruvo.Row([ruvo.FilledTonalButton("Pick files", icon="upload_file", on_click=pick), picked]),
        ruvo.Row([url, upload]),
        progress, upload_state,
        ruvo.Row([ruvo.OutlinedButton("Save a note", icon="save", on_click=save),
                  ruvo.OutlinedButton("Choose a folder", icon="folder_open", on_click=folder), saved]),
        ruvo.Divider(),
        ruvo.Text("Sensors", theme_style="titleLarge"),
        *rows,
        ruvo.Row([ruvo.Text("ShakeDetector", width=160, weight="bold"), shakes]),
    )


if __name__ == "__main__":
    ruvo.run(main)
