"""A small music player: open a file, play and pause it, seek with the position slider.

The file comes from the command line, the path field, or the file picker when the
client has one.
"""

import sys

import ruvo


def clock(ms: float) -> str:
    seconds = int(ms // 1000)
    return f"{seconds // 60}:{seconds % 60:02d}"


def main(page: ruvo.Page):
    page.title = "Player"
    page.padding = 24

    audio = ruvo.Audio(release_mode=ruvo.ReleaseMode.STOP, volume=0.8)
    page.services.append(audio)
    playing = False
    dragging = False

    path = ruvo.TextField(label="Audio file", hint_text="/path/to/song.mp3", expand=True,
                          value=sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else "")
    status = ruvo.Text("Open a file to play it.", color="onSurfaceVariant")
    play = ruvo.IconButton(icon="play_arrow", tooltip="Play", disabled=True, icon_size=36)
    position = ruvo.Slider(min=0, max=1, value=0, expand=True, disabled=True)
    elapsed = ruvo.Text("0:00", width=48)
    total = ruvo.Text("0:00", width=48, text_align="right")
    volume = ruvo.Slider(min=0, max=1, value=0.8, width=140)

    def load(file: str):
        if not file:
            status.value = "Type the path of an audio file first."
            return page.update()
        audio.src = file
        audio.autoplay = True
        status.value = f"Loading {file}"
        page.update()

    def on_loaded(e):
        play.disabled = position.disabled = False
        status.value = f"Playing {audio.src}"
        page.update()

    def on_duration(e):
        ms = e.data["duration"].total_seconds() * 1000
        position.max = max(ms, 1)
        total.value = clock(ms)
        page.update()

    def on_position(e):
        if dragging:
            return  # the user's thumb wins until they let go
        position.value = min(e.data["position"], position.max)
        elapsed.value = clock(position.value)
        page.update()

    def on_state(e):
        nonlocal playing
        playing = e.data["state"] == ruvo.AudioState.PLAYING
        play.icon = "pause" if playing else "play_arrow"
        play.tooltip = "Pause" if playing else "Play"
        if e.data["state"] == ruvo.AudioState.COMPLETED:
            status.value = "Finished."
        page.update()

    async def toggle(e):
        if playing:
            await audio.pause()
        else:
            await audio.play(position=int(position.value or 0))

    def seek_start(e):
        nonlocal dragging
        dragging = True

    async def seek_end(e):
        nonlocal dragging
        dragging = False
        elapsed.value = clock(position.value or 0)
        page.update()
        await audio.seek(position=int(position.value or 0))

    def set_volume(e):
        audio.volume = round(volume.value, 2)
        page.update()

    async def has_picker() -> bool:
        # A client with the picker answers at once (an unknown method is an error too);
        # one without it leaves the call waiting for a listener until the timeout.
        if picker is None:
            return False
        try:
            await picker.invoke_method("probe", timeout=2)
        except ruvo.MethodError as error:
            return "Unknown" in str(error)
        except Exception:
            return False
        return True

    async def browse(e):
        if not await has_picker():
            status.value = "This client has no file picker: type the path instead."
            return page.update()
        assert picker is not None  # has_picker() said so
        try:
            files = await picker.pick_files(dialog_title="Open audio", file_type="audio")
        except ruvo.MethodError as error:
            status.value = f"Could not open the file picker: {error}"
            return page.update()
        if files:
            path.value = files[0]["path"]
            load(path.value)

    audio.on_loaded = on_loaded
    audio.on_duration_change = on_duration
    audio.on_position_change = on_position
    audio.on_state_change = on_state
    play.on_click = toggle
    position.on_change_start = seek_start
    position.on_change_end = seek_end
    volume.on_change = set_volume
    path.on_submit = lambda e: load(path.value)

    open_row = [path, ruvo.FilledButton("Open", icon="folder_open", on_click=lambda e: load(path.value))]
    picker = None
    if "FilePicker" in dir(ruvo):
        picker = ruvo.FilePicker()
        page.services.append(picker)
        open_row.append(ruvo.OutlinedButton("Browse…", on_click=browse))

    page.add(
        ruvo.Column([
            ruvo.Text("Player", size=28, weight="bold"),
            ruvo.Row(open_row, vertical_alignment="center"),
            ruvo.Card(ruvo.Container(ruvo.Column([
                status,
                ruvo.Row([elapsed, position, total], vertical_alignment="center"),
                ruvo.Row([play, ruvo.Container(expand=True),
                          ruvo.Icon("volume_up", color="onSurfaceVariant"), volume],
                         vertical_alignment="center"),
            ], spacing=8), padding=16)),
        ], spacing=16, width=560),
    )
    if path.value:
        load(path.value)


if __name__ == "__main__":
    ruvo.run(main)
