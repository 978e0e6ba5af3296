"""Every dialog and overlay: alert dialogs, bottom sheets, snack bars, a banner, the date,
date range and time pickers, the range slider, and the adaptive inputs in both looks."""

import datetime

import ruvo
from ruvo import Icons


def main(page: ruvo.Page):
    page.title = "Dialogs"
    page.scroll = "auto"
    page.padding = 24

    status = ruvo.Text("Open something", size=14)

    def said(what):
        def handler(e):
            status.value = f"{what}: {e.data}" if e.data not in (None, "") else what
            page.update()
        return handler

    def closing(dialog, what):
        def handler(e):
            page.close(dialog)
            said(what)(e)
        return handler

    # --- dialogs ---------------------------------------------------------------
    confirm = ruvo.AlertDialog(
        icon=Icons.DELETE,
        title="Delete 3 photos?",
        content=ruvo.Text("They will be removed from all your devices."),
        on_dismiss=said("Alert dismissed"),
    )
    confirm.actions = [ruvo.TextButton("Cancel", on_click=closing(confirm, "Cancelled")),
                       ruvo.TextButton("Delete", on_click=closing(confirm, "Deleted"))]

    ios = ruvo.CupertinoAlertDialog(
        title="Allow notifications?",
        content=ruvo.Text("You can change this later in Settings.", size=13),
        on_dismiss=said("iOS alert dismissed"),
    )
    ios.actions = [ruvo.CupertinoDialogAction("Don't allow", on_click=closing(ios, "Not allowed")),
                   ruvo.CupertinoDialogAction("Allow", default=True, on_click=closing(ios, "Allowed"))]

    sheet = ruvo.BottomSheet(
        ruvo.Container(
            ruvo.Column([ruvo.Text("Share with", size=16, weight="w500"),
                         ruvo.Row([ruvo.FilledTonalButton("Mail", icon=Icons.MAIL),
                                   ruvo.FilledTonalButton("Link", icon=Icons.LINK)], spacing=12)],
                        spacing=16),
            padding=24,
        ),
        show_drag_handle=True,
        on_dismiss=said("Sheet dismissed"),
    )

    action_sheet = ruvo.CupertinoActionSheet(title="Photo", message="What do you want to do?")
    actions = ruvo.CupertinoBottomSheet(action_sheet, on_dismiss=said("Action sheet dismissed"))
    action_sheet.actions = [
        ruvo.CupertinoActionSheetAction("Save", default=True, on_click=closing(actions, "Saved")),
        ruvo.CupertinoActionSheetAction("Delete", destructive=True, on_click=closing(actions, "Deleted")),
    ]
    action_sheet.cancel = ruvo.CupertinoActionSheetAction("Cancel", on_click=closing(actions, "Cancelled"))

    # --- snack bars and banners --------------------------------------------------------
    def snack(message, **kwargs):
        def handler(e):
            page.open(ruvo.SnackBar(message, on_action=said("Undo"), **kwargs))
        return handler

    banner = ruvo.Banner(
        "You are offline. Some features are not available.",
        leading=ruvo.Icon(Icons.WIFI_OFF),
        on_dismiss=said("Banner closed"),
    )
    banner.actions = [ruvo.TextButton("Retry", on_click=closing(banner, "Retry")),
                      ruvo.TextButton("Dismiss", on_click=closing(banner, "Banner dismissed"))]

    # --- pickers -----------------------------------------------------------------------
    date = ruvo.DatePicker(
        first_date=datetime.datetime(2020, 1, 1),
        last_date=datetime.datetime(2030, 12, 31),
        on_change=said("Date"),
        on_dismiss=said("Date picker closed"),
    )
    time = ruvo.TimePicker(value=datetime.time(9, 30), hour_format="h24",
                           on_change=said("Time"), on_dismiss=said("Time picker closed"))
    wide_time = ruvo.TimePicker(value=datetime.time(18, 45), orientation="landscape",
                                on_change=said("Time"), on_dismiss=said("Time picker closed"))
    birthday = ruvo.DatePicker(entry_mode="input", field_label_text="Birthday", field_hint_text="mm/dd/yyyy",
                               keyboard_type="number", on_change=said("Birthday"),
                               on_dismiss=said("Date picker closed"))
    def range_changed(e):
        # The picked dates arrive in the update just before this event.
        status.value = f"Range: {stay.start_value:%Y-%m-%d} – {stay.end_value:%Y-%m-%d}"
        page.update()

    stay = ruvo.DateRangePicker(on_change=range_changed, on_dismiss=said("Range picker closed"))

    price = ruvo.Text("Price: 20 – 80")

    def price_changed(e):
        price.value = f"Price: {slider.start_value:.0f} – {slider.end_value:.0f}"
        page.update()

    slider = ruvo.RangeSlider(start_value=20, end_value=80, min=0, max=100, divisions=20,
                              label="{value}", on_change=price_changed)

    def dark_mode(e):
        page.theme_mode = "dark" if e.control.value else "light"
        page.update()

    # --- adaptive inputs: the iOS look on Apple platforms --------------------------------
    def apple(e):
        page.platform = "macos" if e.control.value else "linux"
        page.update()

    adaptive = ruvo.Column([
        ruvo.Row([ruvo.Checkbox(label="Remember me", value=True, adaptive=True),
                  ruvo.Switch(label="Wi-Fi", value=True, adaptive=True),
                  ruvo.RadioGroup(content=ruvo.Row([ruvo.Radio(value="a", label="Light", adaptive=True),
                                            ruvo.Radio(value="b", label="Dark", adaptive=True)]), value="a")],
                 spacing=16, wrap=True),
        ruvo.Slider(value=0.4, adaptive=True, width=320),
    ], spacing=8)

    def section(title, *controls):
        return ruvo.Column(
            [ruvo.Text(title, size=16, weight="w500"), ruvo.Row(list(controls), spacing=12, wrap=True)],
            spacing=8,
        )

    page.add(
        ruvo.Row([status, ruvo.Switch(label="Dark", on_change=dark_mode)], alignment="spaceBetween"),
        section(
            "Dialogs",
            ruvo.FilledButton("Alert", icon=Icons.DELETE, on_click=lambda e: page.open(confirm)),
            ruvo.OutlinedButton("iOS alert", on_click=lambda e: page.open(ios)),
            ruvo.OutlinedButton("Bottom sheet", on_click=lambda e: page.open(sheet)),
            ruvo.OutlinedButton("Action sheet", on_click=lambda e: page.open(actions)),
        ),
        section(
            "Messages",
            ruvo.FilledTonalButton("Snack bar", on_click=snack("Message sent")),
            ruvo.FilledTonalButton("With action", on_click=snack("Photo deleted", action="Undo")),
            ruvo.FilledTonalButton("Floating", on_click=snack("Saved", behavior="floating", show_close_icon=True)),
            ruvo.FilledTonalButton("Swipe me", on_click=snack("Swipe sideways to dismiss", dismiss_direction="horizontal",
                                                               duration=8000)),
            ruvo.FilledTonalButton("Long action", on_click=snack("Moved to the archive", action="Undo the move",
                                                                  action_overflow_threshold=0.2)),
            ruvo.FilledTonalButton("Banner", on_click=lambda e: page.open(banner)),
        ),
        section(
            "Pickers",
            ruvo.OutlinedButton("Date", icon=Icons.CALENDAR_MONTH, on_click=lambda e: page.open(date)),
            ruvo.OutlinedButton("Date range", icon=Icons.DATE_RANGE, on_click=lambda e: page.open(stay)),
            ruvo.OutlinedButton("Time", icon=Icons.SCHEDULE, on_click=lambda e: page.open(time)),
            ruvo.OutlinedButton("Time, landscape", icon=Icons.SCHEDULE, on_click=lambda e: page.open(wide_time)),
            ruvo.OutlinedButton("Typed date", icon=Icons.EDIT_CALENDAR, on_click=lambda e: page.open(birthday)),
        ),
        section("Range slider", ruvo.Column([price, slider], width=320)),
        section("Adaptive inputs", ruvo.Column([ruvo.Switch(label="Apple platform", on_change=apple), adaptive])),
    )


if __name__ == "__main__":
    ruvo.run(main)
