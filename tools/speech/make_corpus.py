#!/usr/bin/env python3
"""Builds the synthetic speech corpus: WAV files and a manifest per set.

    python3 tools/speech/make_corpus.py OUT_DIR [--hours H] [--set train|heldout|all] [--jobs N]

Only speech synthesisers from Debian are used (espeak-ng, festival, flite);
no recording of a person. Texts come from Debian packages: the fortune
databases (fortunes, fortunes-zh) and the translated messages of a few
essential packages (gettext catalogues of coreutils, bash, apt, dpkg, grep,
findutils, diffutils, sed and tar).

Sets:
  train    several hours (--hours, default 4) over many voices: espeak-ng in
           English, Mandarin (spoken from pinyin, see pinyin_table),
           Cantonese and ten other languages with male and female variants; festival's kal, ked and slt (HTS) voices; flite's
           kal, kal16, awb and slt voices. Speaking rate and pitch vary per
           utterance where the synthesiser allows.
  heldout  voices and texts that training never sees: flite's rms voice on
           the "wisdom" and "people" fortunes (about 12 minutes) and espeak-ng
           Mandarin with the m8 variant on the song100 poems (about 4 minutes).

Output: OUT_DIR/<set>/<slot>/<slot>-NNNNN.wav (mono 16-bit, at the
synthesiser's own rate) and OUT_DIR/<set>/manifest.tsv with one line per file:
file, synthesiser, voice, language, gender, rate_hz, speed, pitch, seconds,
text. Deterministic: the same installed packages give the same files (fixed
seeds, sorted inputs, no timestamps); --jobs changes only the speed.
"""

import argparse
import concurrent.futures
import gettext
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import wave

FORTUNES = "/usr/share/games/fortunes"
LOCALE = "/usr/share/locale"
CATALOGUE_DOMAINS = ["apt", "bash", "coreutils", "diffutils", "dpkg", "findutils", "grep", "sed", "tar"]

# English fortune files kept for the held-out set only.
HELDOUT_FORTUNES = ["people", "wisdom"]
# Chinese poems kept for the held-out set only.
HELDOUT_CHINESE = ["song100"]

# Training slots: (name, synthesiser, voice, language, gender, text pool,
# share of the training hours). Pools: "en" English fortunes, "zh" Chinese
# fortunes, "mo:<lang>" message catalogues.
TRAIN_SLOTS = [
    ("espeak-en-us-m", "espeak-ng", "en-us", "en", "m", "en", 0.045),
    ("espeak-en-us-f2", "espeak-ng", "en-us+f2", "en", "f", "en", 0.045),
    ("espeak-en-gb-m3", "espeak-ng", "en-gb+m3", "en", "m", "en", 0.035),
    ("espeak-en-rp-f4", "espeak-ng", "en-gb-x-rp+f4", "en", "f", "en", 0.035),
    ("espeak-en-us-klatt2", "espeak-ng", "en-us+klatt2", "en", "m", "en", 0.025),
    ("espeak-cmn-m", "espeak-ng", "cmn-latn-pinyin", "cmn", "m", "zh", 0.06),
    ("espeak-cmn-f3", "espeak-ng", "cmn-latn-pinyin+f3", "cmn", "f", "zh", 0.06),
    ("espeak-cmn-m5", "espeak-ng", "cmn-latn-pinyin+m5", "cmn", "m", "zh", 0.03),
    ("espeak-yue-m", "espeak-ng", "yue", "yue", "m", "zh", 0.045),
    ("espeak-yue-f2", "espeak-ng", "yue+f2", "yue", "f", "zh", 0.045),
    ("espeak-de-m2", "espeak-ng", "de+m2", "de", "m", "mo:de", 0.02),
    ("espeak-fr-f3", "espeak-ng", "fr-fr+f3", "fr", "f", "mo:fr", 0.02),
    ("espeak-es-m4", "espeak-ng", "es+m4", "es", "m", "mo:es", 0.02),
    ("espeak-it-f5", "espeak-ng", "it+f5", "it", "f", "mo:it", 0.02),
    ("espeak-pt-m1", "espeak-ng", "pt+m1", "pt", "m", "mo:pt", 0.02),
    ("espeak-ru-f2", "espeak-ng", "ru+f2", "ru", "f", "mo:ru", 0.02),
    ("espeak-pl-m6", "espeak-ng", "pl+m6", "pl", "m", "mo:pl", 0.02),
    ("espeak-sv-f4", "espeak-ng", "sv+f4", "sv", "f", "mo:sv", 0.02),
    ("espeak-vi-m7", "espeak-ng", "vi+m7", "vi", "m", "mo:vi", 0.02),
    ("espeak-nl-f1", "espeak-ng", "nl+f1", "nl", "f", "mo:nl", 0.02),
    ("festival-kal", "festival", "kal_diphone", "en", "m", "en", 0.065),
    ("festival-ked", "festival", "ked_diphone", "en", "m", "en", 0.065),
    ("festival-slt-hts", "festival", "cmu_us_slt_arctic_hts", "en", "f", "en", 0.08),
    ("flite-kal", "flite", "kal", "en", "m", "en", 0.04),
    ("flite-kal16", "flite", "kal16", "en", "m", "en", 0.055),
    ("flite-awb", "flite", "awb", "en", "m", "en", 0.075),
    ("flite-slt", "flite", "slt", "en", "f", "en", 0.075),
]

# Held-out slots: (name, synthesiser, voice, language, gender, pool, minutes).
HELDOUT_SLOTS = [
    ("heldout-flite-rms", "flite", "rms", "en", "m", "heldout-en", 12.0),
    ("heldout-espeak-cmn-m8", "espeak-ng", "cmn-latn-pinyin+m8", "cmn", "m", "heldout-zh", 4.0),
]

# Mean F0 (Hz) around which flite's pitch is varied.
FLITE_F0 = {"kal": 100, "kal16": 100, "awb": 110, "slt": 170, "rms": 105}

ANSI = re.compile(r"\x1b\[[0-9;]*m")


def read_fortunes(name):
    """Entries of one fortune file, cleaned; entries that are mostly not
    words (ASCII art, tables) are dropped."""
    path = os.path.join(FORTUNES, name)
    with open(path, encoding="utf-8", errors="replace") as f:
        raw = f.read()
    entries = []
    for entry in raw.split("\n%\n"):
        text = ANSI.sub("", entry)
        text = re.sub(r"\s+", " ", text).strip()
        if not text:
            continue
        letters = sum(ch.isalpha() for ch in text)
        if letters < 0.6 * len(text.replace(" ", "")):
            continue
        entries.append(text)
    return entries


def english_fortune_files():
    names = []
    for name in sorted(os.listdir(FORTUNES)):
        path = os.path.join(FORTUNES, name)
        if not os.path.isfile(path) or "." in name:
            continue
        if name in ("chinese", "tang300", "song100") or name in HELDOUT_FORTUNES:
            continue
        if name in ("art", "ascii-art"):
            continue
        names.append(name)
    return names


def english_pool():
    pool = []
    for name in english_fortune_files():
        for text in read_fortunes(name):
            text = text.encode("ascii", "ignore").decode()
            if 40 <= len(text) <= 400:
                pool.append(text)
    return pool


def chinese_pool(names):
    pool = []
    for name in names:
        for text in read_fortunes(name):
            # Keep the Chinese part: attributions and Latin letters go.
            text = re.sub(r"[A-Za-z]", "", text)
            text = re.sub(r"\s+", "，", text).strip("，")
            if 8 <= len(text) <= 160 and sum("\u4e00" <= ch <= "\u9fff" for ch in text) >= 6:
                pool.append(text)
    return pool


def catalogue_pool(lang):
    """Translated messages of a few essential packages, joined into
    utterances of about 150-300 characters."""
    sentences = []
    for domain in CATALOGUE_DOMAINS:
        path = os.path.join(LOCALE, lang, "LC_MESSAGES", domain + ".mo")
        if not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            catalogue = gettext.GNUTranslations(f)._catalog
        for key in sorted(catalogue, key=lambda k: str(k)):
            value = catalogue[key]
            if not isinstance(value, str) or not isinstance(key, str) or key == "":
                continue
            text = re.sub(r"%[-+ #0-9.]*[a-zA-Z]|\{[^}]*\}|[_&]|<[^>]*>|`|'", "", value)
            text = re.sub(r"\s+", " ", text).strip()
            if len(text.split()) >= 5 and sum(ch.isalpha() for ch in text) > 0.7 * len(text.replace(" ", "")):
                sentences.append(text if text[-1] in ".!?" else text + ".")
    utterances = []
    current = ""
    for s in sentences:
        current = (current + " " + s).strip()
        if len(current) >= 150:
            utterances.append(current[:300])
            current = ""
    return utterances


def pinyin_table(texts):
    """Character -> pinyin with tone number, from espeak-ng's own Mandarin
    dictionary (its trace of the replacements it makes). Mandarin is then
    spoken from pinyin with the cmn-latn-pinyin voice: Debian's espeak-ng
    reads Chinese characters through its pinyin table but then pronounces
    the syllables as English letters, while pinyin input is pronounced as
    Mandarin."""
    chars = sorted({ch for t in texts for ch in t if "\u4e00" <= ch <= "\u9fff"})
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt", delete=False) as f:
        f.write(" ".join(chars) + "\n")
        name = f.name
    try:
        trace = subprocess.run(["espeak-ng", "-b", "1", "-v", "cmn", "-q", "-X", "-f", name],
                               capture_output=True, text=True, check=True).stdout
    finally:
        os.remove(name)
    table = {}
    for line in trace.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "Replace:" and len(parts[1]) == 1 and parts[1] not in table:
            table[parts[1]] = parts[2]
    return table


def to_pinyin(text, table):
    out = []
    for ch in text:
        if ch in table:
            out.append(table[ch] + " ")
        elif ch in "，、；：,;:":
            out.append(", ")
        elif ch in "。！？!?.":
            out.append(". ")
    return re.sub(r"(, |\. )+", lambda m: m.group(0)[-2:], "".join(out)).strip()


def build_pools():
    return {
        "en": english_pool(),
        "zh": chinese_pool(["chinese", "tang300"]),
        "heldout-en": [t.encode("ascii", "ignore").decode()
                       for name in HELDOUT_FORTUNES for t in read_fortunes(name) if 40 <= len(t) <= 400],
        "heldout-zh": chinese_pool(HELDOUT_CHINESE),
    }


def slot_texts(pools, slots, index, pool_name):
    """The texts of one slot: the pool shuffled with a fixed seed and dealt
    round-robin among the slots that share it, so no text is spoken twice."""
    if pool_name.startswith("mo:"):
        texts = catalogue_pool(pool_name[3:])
    else:
        texts = list(pools[pool_name])
    random.Random("pool:" + pool_name).shuffle(texts)
    sharing = [i for i, s in enumerate(slots) if s[5] == pool_name]
    k = sharing.index(index)
    return texts[k::len(sharing)]


def synthesise(synth, voice, text, rng, path, workdir, vary, pinyin):
    """Writes one utterance to path; returns (speed, pitch) as used, or None
    when the synthesiser fails."""
    if voice.startswith("cmn-latn-pinyin"):
        text = to_pinyin(text, pinyin)
    text_file = os.path.join(workdir, "text.txt")
    with open(text_file, "w", encoding="utf-8") as f:
        f.write(text + "\n")
    speed = "-"
    pitch = "-"
    if synth == "espeak-ng":
        wpm = rng.randint(140, 210) if vary else 170
        p = rng.randint(35, 65) if vary else 50
        speed, pitch = str(wpm), str(p)
        cmd = ["espeak-ng", "-b", "1", "-v", voice, "-s", speed, "-p", pitch, "-w", path, "-f", text_file]
    elif synth == "flite":
        stretch = rng.uniform(0.85, 1.2) if vary else 1.0
        f0 = FLITE_F0[voice] * (rng.uniform(0.85, 1.15) if vary else 1.0)
        speed, pitch = "%.3f" % stretch, "%.1f" % f0
        cmd = ["flite", "-voice", voice, "-f", text_file, "-o", path,
               "--setf", "duration_stretch=" + speed, "--setf", "int_f0_target_mean=" + pitch]
    elif synth == "festival":
        stretch = rng.uniform(0.85, 1.2) if vary else 1.0
        speed = "%.3f" % stretch
        cmd = ["text2wave", "-eval", "(voice_%s)" % voice,
               "-eval", "(Parameter.set 'Duration_Stretch %s)" % speed, text_file, "-o", path]
    else:
        raise ValueError(synth)
    # Some synthesisers fail on some texts (festival's diphone voices crash
    # on a few); such a text is skipped, which is as repeatable as the rest.
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode != 0 or not os.path.exists(path):
        if os.path.exists(path):
            os.remove(path)
        return None
    return speed, pitch


def wav_seconds_and_rate(path):
    with wave.open(path, "rb") as w:
        return w.getnframes() / w.getframerate(), w.getframerate()


def run_slot(out_dir, set_name, slot, texts, budget_seconds, vary, pinyin):
    name, synth, voice, lang, gender = slot[:5]
    slot_dir = os.path.join(out_dir, set_name, name)
    os.makedirs(slot_dir, exist_ok=True)
    rng = random.Random("slot:" + name)
    rows = []
    total = 0.0
    failed = 0
    with tempfile.TemporaryDirectory(prefix="tavimo-corpus-") as workdir:
        for i, text in enumerate(texts):
            if total >= budget_seconds:
                break
            rel = os.path.join(set_name, name, "%s-%05d.wav" % (name, i))
            path = os.path.join(out_dir, rel)
            used = synthesise(synth, voice, text, rng, path, workdir, vary, pinyin)
            if used is None:
                failed += 1
                continue
            speed, pitch = used
            seconds, rate = wav_seconds_and_rate(path)
            if seconds < 0.5:
                os.remove(path)
                continue
            total += seconds
            rows.append([rel, synth, voice, lang, gender, str(rate), speed, pitch, "%.3f" % seconds, text])
    if failed:
        print("make_corpus: %s: the synthesiser failed on %d texts (skipped)" % (name, failed), file=sys.stderr)
    if total < budget_seconds:
        print("make_corpus: warning: %s ran out of text at %.1f of %.1f minutes"
              % (name, total / 60, budget_seconds / 60), file=sys.stderr)
    return rows


def build_set(out_dir, set_name, hours, jobs, pools, pinyin):
    if set_name == "train":
        slots = TRAIN_SLOTS
        total_share = sum(s[6] for s in slots)
        budgets = [s[6] * hours * 3600 / total_share for s in slots]
        vary = True
    else:
        slots = HELDOUT_SLOTS
        budgets = [s[6] * 60 for s in slots]
        vary = False
    set_dir = os.path.join(out_dir, set_name)
    if os.path.isdir(set_dir):
        shutil.rmtree(set_dir)
    os.makedirs(set_dir)
    start = time.monotonic()
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {}
        for i, slot in enumerate(slots):
            texts = slot_texts(pools, slots, i, slot[5])
            futures[pool.submit(run_slot, out_dir, set_name, slot, texts, budgets[i], vary, pinyin)] = slot[0]
        for future in concurrent.futures.as_completed(futures):
            results[futures[future]] = future.result()
    rows = [row for slot in slots for row in results[slot[0]]]
    header = ["file", "synthesiser", "voice", "language", "gender", "rate_hz", "speed", "pitch", "seconds", "text"]
    with open(os.path.join(set_dir, "manifest.tsv"), "w", encoding="utf-8") as f:
        f.write("\t".join(header) + "\n")
        for row in rows:
            f.write("\t".join(c.replace("\t", " ") for c in row) + "\n")
    seconds = sum(float(r[8]) for r in rows)
    print("make_corpus: %s: %d files, %.2f hours, built in %.0f s"
          % (set_name, len(rows), seconds / 3600, time.monotonic() - start))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out_dir")
    parser.add_argument("--hours", type=float, default=4.0, help="length of the training set (default 4)")
    parser.add_argument("--set", choices=["train", "heldout", "all"], default="all")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1,
                        help="synthesiser processes at once (default: the number of cores)")
    args = parser.parse_args()
    if args.hours <= 0:
        parser.error("--hours must be positive")
    missing = [t for t in ("espeak-ng", "flite", "text2wave") if shutil.which(t) is None]
    if missing or not os.path.isdir(FORTUNES) or not os.path.exists(os.path.join(FORTUNES, "tang300")):
        sys.exit("make_corpus: synthesisers or texts are missing; run: bash scripts/setup.sh --train")
    pools = build_pools()
    pinyin = pinyin_table(pools["zh"] + pools["heldout-zh"])
    if args.set in ("train", "all"):
        build_set(args.out_dir, "train", args.hours, args.jobs, pools, pinyin)
    if args.set in ("heldout", "all"):
        build_set(args.out_dir, "heldout", args.hours, args.jobs, pools, pinyin)


if __name__ == "__main__":
    main()
