"""The device and platform services, one row each: press a button, read the answer.

The clipboard, preferences, storage paths, URL launcher, haptics, share, accessibility
announcements, wake lock, battery, connectivity and screen brightness. Where this machine
lacks a facility (no battery, no backlight, no screen saver, no desktop portal to share
through) the row shows what the service answers then.
"""

import ruvo


def main(page: ruvo.Page):
    page.title = "Device services"
    page.padding = 16
    page.scroll = "auto"
    page.window.width, page.window.height = 820, 1000  # room for every row

    log = ruvo.Text("Events appear here.", color="onSurfaceVariant", selectable=True)

    def row(label: str, action) -> ruvo.Row:
        answer = ruvo.Text("", expand=True, selectable=True)

        async def run(e):
            try:
                answer.value = repr(await action())
            except Exception as error:  # the service's own error text
                answer.value = f"error: {error}"
            page.update()
        return ruvo.Row([ruvo.OutlinedButton(label, on_click=run, width=220), answer])

    def event(name):
        def handler(e):
            log.value = f"{name}: {e.data}"
            page.update()
        return handler

    note = ruvo.TextField(label="Text for the clipboard and preferences", value="Hello from ruvo", expand=True)
    clipboard, prefs = page.clipboard, page.shared_preferences
    paths, launcher = page.storage_paths, page.url_launcher
    battery, connectivity = page.battery, page.connectivity
    brightness, wakelock = page.screen_brightness, page.wakelock
    battery.on_state_change = event("battery")
    connectivity.on_change = event("connectivity")
    brightness.on_system_screen_brightness_change = event("brightness")

    async def copy():
        await clipboard.set(note.value)
        return await clipboard.get()

    async def remember():
        await prefs.set("note", note.value)
        return await prefs.get("note")

    async def toggle_wakelock():
        if await wakelock.is_enabled():
            await wakelock.disable()
        else:
            await wakelock.enable()
        return {"screen kept awake": await wakelock.is_enabled()}

    async def battery_status():
        return {"level": await battery.get_battery_level(), "state": await battery.get_battery_state(),
                "saving": await battery.is_in_battery_save_mode()}

    async def brightness_status():
        result = {"application": await brightness.get_application_screen_brightness(),
                  "can change system": await brightness.can_change_system_screen_brightness()}
        try:
            result["system"] = await brightness.get_system_screen_brightness()
        except Exception as error:
            result["system"] = str(error)
        return result

    page.add(
        ruvo.Text("Device services", theme_style="headlineSmall"),
        ruvo.Row([note]),
        row("Copy to clipboard", copy),
        row("Paste from clipboard", clipboard.get),
        row("Files on clipboard", clipboard.get_files),
        row("Save preference", remember),
        row("All preference keys", lambda: prefs.get_keys(""),),
        row("Cache directory", paths.get_application_cache_directory),
        row("Downloads directory", paths.get_downloads_directory),
        row("Open the project page", lambda: launcher.launch_url("https://example.com/")),
        row("Can open mailto:", lambda: launcher.can_launch_url("mailto:someone@example.com")),
        row("Haptic click", page.haptic_feedback.selection_click),
        row("Share text", lambda: page.share.share_text(note.value, subject="A note")),
        row("Share as a file", lambda: page.share.share_files(
            [{"data": list(note.value.encode()), "name": "note.txt", "mime_type": "text/plain"}], text="A note")),
        row("Announce", lambda: page.semantics_service.announce_message(note.value, rtl=False)),
        row("Accessibility features", page.semantics_service.get_accessibility_features),
        row("Keep screen awake", toggle_wakelock),
        row("Battery", battery_status),
        row("Connectivity", connectivity.get_connectivity),
        row("Brightness", brightness_status),
        ruvo.Divider(),
        log,
    )


if __name__ == "__main__":
    ruvo.run(main)
