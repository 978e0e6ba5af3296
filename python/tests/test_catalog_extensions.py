"""The extensions' Python classes and the typed values that go with them."""

import pytest

import ruvo


@pytest.mark.parametrize(
    "cls, events, methods",
    [
        (ruvo.Audio, ["loaded", "duration_change", "state_change", "position_change", "seek_complete"],
         ["play", "resume", "pause", "release", "seek", "get_duration", "get_current_position"]),
        (ruvo.BannerAd, ["load", "error", "open", "will_dismiss", "close", "impression", "click", "paid"], []),
        (ruvo.InterstitialAd, ["load", "error", "open", "impression", "click", "close"], ["show"]),
        (ruvo.ConsentManager, [], ["request_consent_info_update", "is_consent_form_available",
                                   "get_consent_status", "can_request_ads",
                                   "get_privacy_options_requirement_status",
                                   "load_and_show_consent_form_if_required", "show_privacy_options_form",
                                   "reset"]),
    ],
)
def test_events_and_methods(cls, events, methods):
    for event in events:
        assert hasattr(cls, "on_" + event), event
    for method in methods:
        assert callable(getattr(cls, method)), method


def test_typed_values_leave_out_what_is_unset():
    assert ruvo.AdRequest(keywords=["jazz"], http_timeout=500) == {"keywords": ["jazz"], "http_timeout": 500}
    assert ruvo.AdRequest() == {}
    assert ruvo.ConsentRequestParameters(debug_geography=ruvo.DebugGeography.NOT_EEA) == {
        "consent_debug_settings": {"debug_geography": "notEea"}}
    banner = ruvo.BannerAd(request=ruvo.AdRequest(content_url="https://example.org"))
    assert banner.request == {"content_url": "https://example.org"}
    assert ruvo.Audio(release_mode=ruvo.ReleaseMode.LOOP).release_mode == "loop"


def test_wrong_kinds_are_refused():
    with pytest.raises(TypeError):
        ruvo.Audio(volume="loud")
    with pytest.raises(TypeError):
        ruvo.BannerAd(request=["not", "a", "map"])
