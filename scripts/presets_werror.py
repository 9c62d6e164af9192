#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails, naming it, when a configure preset of CMakePresets.json does not
turn DYNLOG_WERROR on, by itself or through the presets it inherits.

    scripts/presets_werror.py CMakePresets.json
"""
import json
import sys


def werror(name, presets):
    """DYNLOG_WERROR of preset name: its own value, else the first of the
    presets it inherits that sets one (CMake's order), else None."""
    preset = presets[name]
    value = preset.get("cacheVariables", {}).get("DYNLOG_WERROR")
    if isinstance(value, dict):
        value = value.get("value")
    if value is not None:
        return value
    inherits = preset.get("inherits", [])
    for parent in [inherits] if isinstance(inherits, str) else inherits:
        value = werror(parent, presets)
        if value is not None:
            return value
    return None


def main(path):
    with open(path, encoding="utf-8") as file:
        configure = json.load(file)["configurePresets"]
    presets = {preset["name"]: preset for preset in configure}
    bad = [name for name, preset in presets.items()
           if not preset.get("hidden") and werror(name, presets) != "ON"]
    for name in bad:
        print(f"lint: configure preset {name} does not turn DYNLOG_WERROR on", file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
