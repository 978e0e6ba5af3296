"""Typed values for the audio and ads extensions: enums for their text properties and
request maps built from keyword arguments (unset arguments are left out)."""

from __future__ import annotations

import enum


class ReleaseMode(str, enum.Enum):
    """What Audio does when the sound ends."""
    RELEASE = "release"
    LOOP = "loop"
    STOP = "stop"


class AudioState(str, enum.Enum):
    """The "state" of Audio's state_change event."""
    STOPPED = "stopped"
    PLAYING = "playing"
    PAUSED = "paused"
    COMPLETED = "completed"
    DISPOSED = "disposed"


class DebugGeography(str, enum.Enum):
    DISABLED = "disabled"
    EEA = "eea"
    NOT_EEA = "notEea"
    REGULATED_US_STATE = "regulatedUsState"
    OTHER = "other"


class ConsentStatus(str, enum.Enum):
    UNKNOWN = "unknown"
    REQUIRED = "required"
    NOT_REQUIRED = "notRequired"
    OBTAINED = "obtained"


def _without_none(**values) -> dict:
    return {k: (v.value if isinstance(v, enum.Enum) else v) for k, v in values.items() if v is not None}


class AdRequest(dict):
    """The "request" of BannerAd and InterstitialAd."""

    def __init__(self, keywords: list[str] | None = None, content_url: str | None = None,
                 non_personalized_ads: bool | None = None, neighboring_content_urls: list[str] | None = None,
                 http_timeout: int | None = None, extras: dict[str, str] | None = None):
        super().__init__(_without_none(
            keywords=keywords, content_url=content_url, non_personalized_ads=non_personalized_ads,
            neighboring_content_urls=neighboring_content_urls, http_timeout=http_timeout, extras=extras))


class ConsentRequestParameters(dict):
    """The "params" of ConsentManager.request_consent_info_update."""

    def __init__(self, tag_for_under_age_of_consent: bool | None = None,
                 debug_geography: DebugGeography | str | None = None,
                 test_identifiers: list[str] | None = None):
        debug = _without_none(debug_geography=debug_geography, test_identifiers=test_identifiers)
        super().__init__(_without_none(tag_for_under_age_of_consent=tag_for_under_age_of_consent,
                                       consent_debug_settings=debug or None))
