"""The presentation script's form rules over the table that the program's own rules run over too
(tests/ui/form_rules_cases.json, tests/ui/form_rules_test.cpp), so that both screens enable the same
buttons. The script is loaded as a module (not as the main one), which draws nothing and needs no
display."""

import importlib.util
import json
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CASES = ROOT / "tests/ui/form_rules_cases.json"


def load_presentation():
    found = importlib.util.spec_from_file_location("custodex_presentation", ROOT / "src/screen/linux/presentation.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


class SharedTableTest(unittest.TestCase):
    def test_shared_table(self):
        presentation = load_presentation()
        table = json.loads(CASES.read_text(encoding="utf-8"))
        forms = {form["name"]: form["request"] for form in table["forms"]}
        self.assertGreaterEqual(len(table["cases"]), 20)
        for case in table["cases"]:
            with self.subTest(case["what"]):
                form = forms[case["form"]]
                consent, ready, enabled = presentation.form_state(form, case["values"])
                self.assertEqual(len(enabled), len(form["actions"]))
                self.assertEqual(consent, case["consent"])
                self.assertEqual(ready, case["ready"])
                self.assertEqual([action["value"] for action, on in zip(form["actions"], enabled) if on],
                                 case["enabled"])


if __name__ == "__main__":
    unittest.main()
