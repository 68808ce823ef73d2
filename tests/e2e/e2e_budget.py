"""The time budget of the end-to-end tests.

Every wait of the journeys is written as the seconds it may take on an
ordinary machine; KESTRUNE_E2E_TIME_SCALE multiplies all of them at once
(2 doubles every wait, for a slow or busy machine). A wait returns as soon as
what it waits for is there, so a larger budget only makes a failing run
slower. run-session and CTest's limit for a whole journey follow the same
setting.
"""

import math
import os

SETTING = "KESTRUNE_E2E_TIME_SCALE"


def _scale():
    text = os.environ.get(SETTING, "").strip()
    if not text:
        return 1.0
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not (math.isfinite(value) and value > 0):
        raise SystemExit(f"{SETTING} must be a positive number, not {text!r}")
    return value


TIME_SCALE = _scale()


def budget(seconds):
    """The seconds a wait written as `seconds` may take on this run."""
    return seconds * TIME_SCALE
