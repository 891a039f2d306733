#!/usr/bin/env python3
"""Makes the talk-off corpus: speech and music that carry no signalling, from several
synthesizers and instruments, for bench/callerid_compare.

Usage: talkoff_corpus.py FOLDER

Every piece is rendered, band-limited to 300-3400 Hz, resampled to 8000 Hz and scaled to a peak
of -1 dBFS, and written as FOLDER/<source>/<piece>.raw (signed 16-bit little-endian, mono). The
benchmark makes the level and codec variants itself. FOLDER/manifest.tsv names every piece:

    kind  source  split  file  seconds

kind is one of "speech-espeak", "speech-espeak-sung", "speech-festival", "speech-flite",
"music-midi" (the game music), "music-synthetic" (MIDI of our own), "music-sox" (tones, chords,
sweeps and vowels shaped by sox, no MIDI); source the voice or instrument that made it; split
"tune", "holdout" or "final-holdout". Whole voices, whole instruments and whole pieces are held
out, so that a figure on the held-out half says how the decoder does on sound it was never fitted
to.

The "final-holdout" set (under FOLDER/final-holdout) was made after the last change to the
decoder's guards and is made differently from the rest: other seeds, texts and languages, voice
variants, festival voices, pitch and speed settings; MIDI pieces of other programs, voicings,
tempi and techniques (pitch bends, vibrato, portamento, clusters, parallel intervals) rendered
also by fluidsynth with two other sound fonts; and sound made without MIDI by sox. Nothing in it
is ever to be tuned on: a false result there is kept as a clip and reported, never fitted away.

Pieces already rendered are kept: a second run only adds what is missing.
"""

import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

VERSION = "1"
RATE = 8000
FINAL_SPLIT = "final-holdout"

# ---------------------------------------------------------------------------------------------
# Texts: phone talk with numbers, times, dates and names, filled in from a seed, so that every
# utterance reads a text of its own.

NAMES = ["Margaret", "Julien", "Carmen", "Marco", "Anna", "Pieter", "Beatriz", "Lars", "Ayse",
         "Thomas", "Olga", "Henrik", "Sofia", "Pavel", "Ingrid", "Rafael", "Keiko", "Dmitri"]

TEMPLATES = {
    "en": [
        "Hello, this is {name} from the {place}. I am calling about your appointment on {day} at "
        "{hour} thirty. Please call me back at {phone}, extension {ext}.",
        "Hi, it's {name}. The parcel number {ref} arrived this morning, and the total comes to "
        "{amount} dollars and {cents} cents. Give me a ring on {phone} when you can.",
        "Good afternoon. Your order {ref} will be delivered on {day} between {hour} and {hour2} "
        "o'clock. If nobody is at home, we will leave a note with the code {code}.",
        "Hey, listen, I'm stuck in traffic on route {ext}, so I'll be about {mins} minutes late. "
        "Start without me, and tell {name} the figures are on page {ref}.",
        "This is a reminder from the {place}. Your reference is {ref} and your balance is "
        "{amount} pounds. Our office is open from {hour} until {hour2}, {day} to Friday.",
        "Well, I really don't know. Maybe we could meet on {day}? I'm free after {hour}, and "
        "{name} said the room {code} is empty the whole afternoon. Oh, wonderful, see you then.",
    ],
    "de": [
        "Guten Tag, hier spricht {name} von der {place}. Bitte rufen Sie mich unter {phone} "
        "zurück, die Durchwahl ist {ext}. Der Termin am {day} um {hour} Uhr bleibt bestehen.",
        "Hallo, ich bin es, {name}. Die Rechnung {ref} über {amount} Euro ist angekommen. Wir "
        "sehen uns dann um {hour} Uhr {mins}, tschüss.",
    ],
    "fr": [
        "Bonjour, c'est {name} de la {place}. Je vous appelle au sujet du dossier {ref}. "
        "Rappelez-moi au {phone} avant {day}, vers {hour} heures.",
        "Allô, oui, c'est {name}. Le montant est de {amount} euros et {cents} centimes, et le code "
        "d'accès est le {code}. Bonne journée.",
    ],
    "es": [
        "Buenas tardes, le habla {name} de la {place}. Su pedido {ref} llega el {day} a las "
        "{hour}. Si tiene preguntas, llame al {phone}.",
        "Hola, soy {name}. Son {amount} euros con {cents}, y el código es {code}. Hasta luego.",
    ],
    "it": [
        "Pronto, sono {name} dello {place}. La chiamo per l'incontro di {day} alle {hour}. Mi "
        "richiami al {phone}, interno {ext}.",
        "Buongiorno, il pacco numero {ref} costa {amount} euro. Il codice è {code}. Grazie mille.",
    ],
    "nl": [
        "Goedemiddag, u spreekt met {name} van de {place}. Bel mij terug op {phone}, toestel "
        "{ext}. De afspraak op {day} om {hour} uur gaat door.",
    ],
    "pl": [
        "Dzień dobry, mówi {name}. Zamówienie numer {ref} kosztuje {amount} złotych. Proszę "
        "dzwonić pod numer {phone} po godzinie {hour}.",
    ],
    "pt": [
        "Bom dia, fala {name}. A encomenda {ref} chega na {day} às {hour} horas. Ligue para o "
        "{phone}, por favor. Muito obrigada.",
    ],
    "sv": [
        "Hej, det är {name} från {place}. Ring mig på {phone} efter klockan {hour}. Det kostar "
        "{amount} kronor.",
    ],
    "cs": [
        "Dobrý den, tady {name}. Zásilka číslo {ref} dorazí v {day} v {hour} hodin. Volejte na "
        "číslo {phone}.",
    ],
    "fi": [
        "Hei, täällä {name}. Tilaus {ref} maksaa {amount} euroa. Soita numeroon {phone} kello "
        "{hour} jälkeen.",
    ],
    "hu": [
        "Jó napot, {name} vagyok. A csomag száma {ref}, az ára {amount} forint. Hívjon a {phone} "
        "számon.",
    ],
    "ru": [
        "Здравствуйте, это {name}. Я звоню по поводу заявки номер {ref}. Позвоните мне по номеру "
        "{phone} после {hour} часов. Сумма {amount} рублей.",
        "Добрый день, говорит {name}. Встреча в {day} в {hour} часов. Код доступа {code}. Всего "
        "доброго, до свидания.",
    ],
}

PLACES = {"en": ["dental office", "bank", "garage", "library", "pharmacy", "school"],
          "de": ["Hausverwaltung", "Praxis", "Werkstatt"], "fr": ["banque", "pharmacie", "mairie"],
          "es": ["farmacia", "oficina", "tienda"], "it": ["studio legale", "ufficio"],
          "nl": ["garage", "praktijk"], "sv": ["verkstaden", "banken"]}
DAYS = {"en": ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday"],
        "de": ["Montag", "Dienstag", "Freitag"], "fr": ["lundi", "mardi", "vendredi"],
        "es": ["lunes", "martes", "viernes"], "it": ["lunedì", "martedì", "venerdì"],
        "nl": ["maandag", "dinsdag"], "pt": ["segunda", "terça"], "cs": ["pondělí", "úterý"],
        "ru": ["понедельник", "среду", "пятницу"]}


def phone(rng):
    return " ".join(str(rng.randint(10, 999)) for _ in range(rng.randint(3, 4)))


def fill(language, rng):
    template = rng.choice(TEMPLATES[language])
    fields = {
        "name": rng.choice(NAMES), "place": rng.choice(PLACES.get(language, ["office"])),
        "day": rng.choice(DAYS.get(language, DAYS["en"])), "hour": rng.randint(7, 12),
        "hour2": rng.randint(1, 6), "mins": rng.randint(5, 55), "phone": phone(rng),
        "ext": rng.randint(10, 999), "ref": rng.randint(100, 99999),
        "amount": rng.randint(2, 9999), "cents": rng.randint(1, 99),
        "code": rng.randint(1000, 9999),
    }
    return template.format(**fields)


def text_of(language, rng, sentences):
    return " ".join(fill(language, rng) for _ in range(sentences))


# ---------------------------------------------------------------------------------------------
# Standard MIDI files of our own: chords, arpeggios and melodies on chosen General MIDI programs.

def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def midi_file(events, tempo_us=500000, ticks=480):
    """events: (tick, bytes) with absolute ticks; one track, format 0."""
    track = bytearray(b"\x00\xff\x51\x03" + tempo_us.to_bytes(3, "big"))
    now = 0
    for tick, data in sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80)):
        track += variable_length(tick - now) + data
        now = tick
    track += b"\x00\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks) + b"MTrk" +
            struct.pack(">I", len(track)) + bytes(track))


def note(events, channel, start, length, pitch, velocity):
    events.append((start, bytes([0x90 | channel, pitch, velocity])))
    events.append((start + length, bytes([0x80 | channel, pitch, 0])))


SCALES = [[0, 2, 4, 5, 7, 9, 11], [0, 2, 3, 5, 7, 8, 10], [0, 2, 4, 7, 9], [0, 3, 5, 7, 10]]


def chord_piece(program, rng, seconds):
    """Sustained chords of three to five notes, slow changes: steady harmonics for long."""
    events = [(0, bytes([0xC0, program]))]
    tick, ticks_per_second = 0, 960
    root = rng.randint(36, 60)
    while tick < seconds * ticks_per_second:
        length = rng.choice([1, 2, 3, 4]) * ticks_per_second
        scale = rng.choice(SCALES)
        degrees = sorted(rng.sample(range(len(scale) * 2), rng.randint(3, 5)))
        for d in degrees:
            pitch = root + 12 * (d // len(scale)) + scale[d % len(scale)]
            note(events, 0, tick, length - 20, min(pitch, 100), rng.randint(60, 110))
        tick += length
        root = max(30, min(66, root + rng.choice([-7, -5, -2, 0, 2, 5, 7])))
    return midi_file(events)


def arpeggio_piece(program, rng, seconds):
    """Fast broken chords: one note at a time, 8 to 20 a second."""
    events = [(0, bytes([0xC0, program]))]
    tick, ticks_per_second = 0, 960
    step = ticks_per_second // rng.randint(8, 20)
    root = rng.randint(45, 70)
    while tick < seconds * ticks_per_second:
        scale = rng.choice(SCALES)
        chord = [root + scale[i % len(scale)] + 12 * (i // len(scale)) for i in (0, 2, 4, 7)]
        pattern = rng.choice([chord, chord[::-1], chord + chord[::-1][1:-1]])
        for _ in range(rng.randint(2, 6)):
            for pitch in pattern:
                note(events, 0, tick, step - 5, min(pitch, 108), rng.randint(70, 120))
                tick += step
        root = max(40, min(76, root + rng.choice([-5, -3, 0, 2, 4, 7])))
    return midi_file(events)


def melody_piece(program, rng, seconds):
    """A single line of long and short notes with held notes and little gaps."""
    events = [(0, bytes([0xC0, program]))]
    tick, ticks_per_second = 0, 960
    scale = rng.choice(SCALES)
    position = rng.randint(14, 24)
    base = rng.randint(55, 72)
    while tick < seconds * ticks_per_second:
        length = int(ticks_per_second * rng.choice([0.125, 0.25, 0.25, 0.5, 0.75, 1.0, 2.0]))
        position = max(0, min(34, position + rng.choice([-2, -1, -1, 0, 1, 1, 2, 3, -3])))
        pitch = base + 12 * (position // len(scale)) - 24 + scale[position % len(scale)]
        note(events, 0, tick, max(10, length - rng.choice([0, 10, 60])), max(40, min(pitch, 108)),
             rng.randint(60, 120))
        tick += length + rng.choice([0, 0, 0, 40, 120])
    return midi_file(events)


# General MIDI programs (0-based) with the kind of piece each plays. Whole instruments are held
# out: the tuned half never hears them.
SYNTHETIC = [
    # (name, program, piece, split)
    ("drawbar-organ", 16, chord_piece, "tune"),
    ("church-organ", 19, chord_piece, "tune"),
    ("string-ensemble", 48, chord_piece, "tune"),
    ("choir-aahs", 52, chord_piece, "tune"),
    ("square-lead", 80, arpeggio_piece, "tune"),
    ("flute", 73, melody_piece, "tune"),
    ("rock-organ", 18, chord_piece, "holdout"),
    ("reed-organ", 20, chord_piece, "holdout"),
    ("slow-strings", 49, chord_piece, "holdout"),
    ("synth-strings", 50, chord_piece, "holdout"),
    ("voice-oohs", 53, chord_piece, "holdout"),
    ("synth-voice", 54, chord_piece, "holdout"),
    ("sawtooth-lead", 81, arpeggio_piece, "holdout"),
    ("calliope-lead", 82, arpeggio_piece, "holdout"),
    ("whistle", 78, melody_piece, "holdout"),
    ("recorder", 74, melody_piece, "holdout"),
    ("ocarina", 79, melody_piece, "holdout"),
    ("accordion", 21, chord_piece, "holdout"),
    ("harmonica", 22, melody_piece, "holdout"),
    ("violin", 40, melody_piece, "holdout"),
    ("brass-section", 61, chord_piece, "holdout"),
    ("trumpet", 56, melody_piece, "holdout"),
    ("alto-sax", 65, melody_piece, "holdout"),
    ("oboe", 68, melody_piece, "holdout"),
    ("clarinet", 71, arpeggio_piece, "holdout"),
    ("pan-flute", 75, melody_piece, "holdout"),
    ("vibraphone", 11, arpeggio_piece, "holdout"),
    ("voice-lead", 85, arpeggio_piece, "holdout"),
    ("warm-pad", 89, chord_piece, "holdout"),
    ("bagpipe", 109, melody_piece, "holdout"),
    ("glockenspiel", 9, arpeggio_piece, "holdout"),
    ("music-box", 10, melody_piece, "holdout"),
    ("celesta", 8, chord_piece, "holdout"),
    ("kalimba", 108, arpeggio_piece, "holdout"),
    ("piccolo", 72, melody_piece, "holdout"),
    ("blown-bottle", 76, melody_piece, "holdout"),
    ("shakuhachi", 77, melody_piece, "holdout"),
    ("space-voice", 91, chord_piece, "holdout"),
    ("halo-pad", 94, chord_piece, "holdout"),
    ("new-age-pad", 88, chord_piece, "holdout"),
    ("fifths-lead", 86, arpeggio_piece, "holdout"),
    ("french-horn", 60, melody_piece, "holdout"),
    ("cello", 42, melody_piece, "holdout"),
    ("electric-piano", 4, chord_piece, "holdout"),
    ("harpsichord", 6, arpeggio_piece, "holdout"),
    ("tremolo-strings", 44, chord_piece, "holdout"),
    ("acoustic-piano", 0, chord_piece, "holdout"),
    ("clavinet", 7, arpeggio_piece, "holdout"),
    ("xylophone", 13, arpeggio_piece, "holdout"),
    ("tubular-bells", 14, melody_piece, "holdout"),
    ("nylon-guitar", 24, arpeggio_piece, "holdout"),
    ("viola", 41, melody_piece, "holdout"),
    ("orchestral-harp", 46, arpeggio_piece, "holdout"),
    ("trombone", 57, melody_piece, "holdout"),
    ("synth-brass", 62, chord_piece, "holdout"),
    ("soprano-sax", 64, melody_piece, "holdout"),
    ("english-horn", 69, melody_piece, "holdout"),
    ("charang-lead", 84, arpeggio_piece, "holdout"),
    ("bass-and-lead", 87, arpeggio_piece, "holdout"),
    ("polysynth", 90, chord_piece, "holdout"),
    ("bowed-pad", 92, chord_piece, "holdout"),
    ("crystal", 98, arpeggio_piece, "holdout"),
    ("atmosphere", 99, chord_piece, "holdout"),
    ("sitar", 104, melody_piece, "holdout"),
    ("koto", 107, arpeggio_piece, "holdout"),
    ("fiddle", 110, melody_piece, "holdout"),
    ("tinkle-bell", 112, arpeggio_piece, "holdout"),
    ("steel-drums", 114, arpeggio_piece, "holdout"),
]

# ---------------------------------------------------------------------------------------------
# Rendering


def run(command, **kwargs):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   **kwargs)


def to_corpus(wav, raw):
    """Band-limited to the telephone band at 8000 Hz, peak at -1 dBFS."""
    partial = raw + ".part"
    run(["sox", "-q", wav, "-r", str(RATE), "-c", "1", "-b", "16", "-e", "signed-integer",
         "-t", "raw", partial, "sinc", "300-3400", "gain", "-n", "-1"])
    os.replace(partial, raw)


def seconds_of(raw):
    return os.path.getsize(raw) / 2 / RATE


class Corpus:
    def __init__(self, folder):
        self.folder = folder
        self.rows = []
        self.work = tempfile.mkdtemp(prefix="norvel-corpus-")

    def piece(self, kind, source, split, name, render):
        """render(wav_path) makes the piece unless its raw file is already there."""
        if source in TUNED_AFTER_ALL and split != FINAL_SPLIT:
            split = "tune"
        folder = os.path.join(self.folder, kind, source)
        if split == FINAL_SPLIT:
            folder = os.path.join(self.folder, FINAL_SPLIT, kind, source)
        os.makedirs(folder, exist_ok=True)
        raw = os.path.join(folder, name + ".raw")
        if not os.path.exists(raw):
            wav = os.path.join(self.work, "piece.wav")
            render(wav)
            to_corpus(wav, raw)
        self.rows.append((kind, source, split, os.path.relpath(raw, self.folder),
                          "%.2f" % seconds_of(raw)))

    def finish(self):
        shutil.rmtree(self.work, ignore_errors=True)
        partial = os.path.join(self.folder, "manifest.tsv.part")
        with open(partial, "w", encoding="utf-8") as out:
            out.write("# version %s\n" % VERSION)
            for row in self.rows:
                out.write("\t".join(row) + "\n")
        os.replace(partial, os.path.join(self.folder, "manifest.tsv"))


def write_text(path, text):
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


# espeak-ng: languages and voice variants; whole variants are held out, and each utterance has
# its own text, pitch and speed.
ESPEAK_LANGUAGES = ["en-us", "en", "de", "fr", "es", "it", "nl", "pl", "pt", "sv", "cs", "fi",
                    "hu", "ru"]
ESPEAK_TUNE = ["m1", "m3", "m5", "m7", "f1", "f3", "klatt", "klatt3", "Andy", "Annie", "max",
               "steph", "robert", "john"]
ESPEAK_HOLDOUT = ["m2", "m4", "m6", "m8", "f2", "f4", "f5", "klatt2", "klatt4", "Alicia", "Gene",
                  "linda", "paul", "iven", "belinda", "quincy", "klatt5", "klatt6", "Alex",
                  "Andrea", "antonio", "aunty", "benjamin", "caleb", "Diogo", "edward", "Hugo",
                  "Lee", "michel", "Mr", "pablo", "rob", "sandro", "shelby", "travis", "victor",
                  "zac", "grandma", "croak", "whisperf", "adam", "anika", "boris", "david", "Denis",
                  "ed", "Henrique", "iven2", "Jacky", "kaukovalta", "marcelo", "Marco", "Michael",
                  "miguel", "Mike", "norbert", "Nguyen", "pedro", "steph2", "Storm", "Tweaky",
                  "grandpa", "steph3", "Gene2", "iven3", "iven4", "Mario", "RicishayMax",
                  "robosoft", "robosoft4", "UniRobot", "anikaRobot", "AnxiousAndy", "edward2"]
# Sources that were held out once and then used to shape a check: tuned on from then on.
TUNED_AFTER_ALL = {"zac", "voice-lead", "halo-pad", "french-horn", "fifths-lead", "Mario"}


def language_of(espeak_language):
    return "en" if espeak_language.startswith("en") else espeak_language


def espeak_pieces(corpus, rng):
    for split, variants in (("tune", ESPEAK_TUNE), ("holdout", ESPEAK_HOLDOUT)):
        for variant in variants:
            for n in range(3):
                language = rng.choice(ESPEAK_LANGUAGES)
                text = text_of(language_of(language), rng, 2)
                pitch = rng.randint(0, 99)
                speed = rng.randint(90, 260)

                def render(wav, language=language, variant=variant, text=text, pitch=pitch,
                           speed=speed):
                    txt = os.path.join(corpus.work, "text.txt")
                    write_text(txt, text)
                    run(["espeak-ng", "-v", language + "+" + variant, "-p", str(pitch), "-s",
                         str(speed), "-f", txt, "-w", wav])

                corpus.piece("speech-espeak", variant, split,
                             "%s-%d-p%d-s%d" % (language, n, pitch, speed), render)


# festival: the two diphone voices, the HTS voice and the Russian cluster-unit voice. Speed and
# pitch move from utterance to utterance where the voice lets them.
FESTIVAL_VOICES = [
    ("kal_diphone", "en", "tune"),
    ("cmu_us_slt_arctic_hts", "en", "tune"),
    ("ked_diphone", "en", "holdout"),
    ("msu_ru_nsh_clunits", "ru", "holdout"),
]


def festival_pieces(corpus, rng):
    for voice, language, split in FESTIVAL_VOICES:
        for n in range(8):
            text = text_of(language, rng, 3)
            stretch = rng.choice([0.8, 0.9, 1.0, 1.1, 1.25, 1.4])
            f0 = rng.choice([0, 90, 110, 130, 160, 200, 240])

            def render(wav, voice=voice, text=text, stretch=stretch, f0=f0):
                txt = os.path.join(corpus.work, "text.txt")
                write_text(txt, text)
                setup = "(voice_%s) (Parameter.set 'Duration_Stretch %.2f)" % (voice, stretch)
                if f0 and voice.endswith("diphone"):
                    setup += (" (set! int_lr_params '((target_f0_mean %d) (target_f0_std %d)"
                              " (model_f0_mean 170) (model_f0_std 34)))" % (f0, f0 // 6))
                run(["text2wave", "-eval", "(begin %s)" % setup, txt, "-o", wav])

            corpus.piece("speech-festival", voice, split,
                         "%d-d%.2f-f%d" % (n, stretch, f0), render)


# flite: its own voices; rms and kal are held out.
FLITE_VOICES = [("kal16", "tune"), ("awb", "tune"), ("slt", "tune"), ("rms", "holdout"),
                ("kal", "holdout")]


def flite_pieces(corpus, rng):
    for voice, split in FLITE_VOICES:
        for n in range(6):
            text = text_of("en", rng, 3)
            stretch = rng.choice([0.8, 0.9, 1.0, 1.15, 1.3])
            f0 = rng.choice([80, 100, 120, 150, 180, 220, 260])

            def render(wav, voice=voice, text=text, stretch=stretch, f0=f0):
                txt = os.path.join(corpus.work, "text.txt")
                write_text(txt, text)
                run(["flite", "-voice", voice, "--setf", "duration_stretch=%.2f" % stretch,
                     "--setf", "int_f0_target_mean=%d" % f0, "-f", txt, "-o", wav])

            corpus.piece("speech-flite", voice, split, "%d-d%.2f-f%d" % (n, stretch, f0), render)


TIMIDITY = ["timidity", "-c", "/etc/timidity/fluidr3_gm.cfg", "-Ow", "--output-mono",
            "-s", "16000"]
OPENMSX = "/usr/share/games/openttd/baseset/openmsx"


def openmsx_pieces(corpus):
    # Alternate pieces in name order are held out.
    names = sorted(n for n in os.listdir(OPENMSX) if n.endswith(".mid"))
    for index, name in enumerate(names):
        split = "tune" if index % 2 == 0 else "holdout"
        path = os.path.join(OPENMSX, name)
        corpus.piece("music-midi", name[:-4], split, "whole",
                     lambda wav, path=path: run(TIMIDITY + ["-o", wav, path]))


def synthetic_pieces(corpus, rng):
    for name, program, make, split in SYNTHETIC:
        for n in range(2):
            seconds = rng.randint(25, 40)
            data = make(program, random.Random(rng.random()), seconds)

            def render(wav, data=data):
                mid = os.path.join(corpus.work, "piece.mid")
                with open(mid, "wb") as out:
                    out.write(data)
                run(TIMIDITY + ["-o", wav, mid])

            corpus.piece("music-synthetic", name, split, str(n), render)


# ---------------------------------------------------------------------------------------------
# The final held-out set: made after the last change to the decoder's guards, with seeds, texts,
# languages, voices, settings, instruments, renderers and techniques that the sets above never
# use. It is only ever measured.

FINAL_NAMES = ["Bodil", "Radu", "Eleni", "Tomasz", "Nadia", "Kwame", "Ilse", "Zoran", "Maren",
               "Yusuf", "Petra", "Arvid", "Lucija", "Emre", "Aino", "Siobhan", "Dalia", "Gwyn"]

FINAL_TEMPLATES = {
    "en": [
        "Morning, {name} here from the workshop. Your bicycle is ready, the new chain and brakes "
        "come to {amount} and {cents}. We close at half past {hour} tonight, unit {ext}.",
        "Right, so the flight number is {code}, landing at {hour} {mins}, gate {ext}. If it is "
        "delayed again, text me on {phone} and I will wait in the car park.",
        "Sorry to bother you so late. The boiler in flat {ext} is leaking again and the "
        "engineer wants {amount} for the visit. Could you ring back on {phone}?",
    ],
    "da": ["Hej, det er {name}. Jeg ringer om mødet på torsdag klokken {hour}. Mit nummer er "
           "{phone}, og prisen er {amount} kroner."],
    "nb": ["God dag, dette er {name} fra legekontoret. Timen din er flyttet til klokken {hour}. "
           "Ring oss på {phone} hvis det ikke passer."],
    "ro": ["Bună ziua, sunt {name} de la bancă. Vă sun în legătură cu contul {ref}. Vă rog să "
           "mă sunați la {phone} după ora {hour}."],
    "tr": ["Merhaba, ben {name}. Siparişiniz {ref} yarın saat {hour} gibi gelecek. Toplam "
           "{amount} lira, sorunuz olursa {phone} numarasını arayın."],
    "el": ["Καλησπέρα, είμαι ο {name}. Σας τηλεφωνώ για το ραντεβού της Πέμπτης στις {hour}. "
           "Το τηλέφωνό μου είναι {phone}."],
    "sk": ["Dobrý deň, tu je {name} z pošty. Balík číslo {ref} si môžete vyzdvihnúť do {hour} "
           "hodiny. Cena je {amount} eur."],
    "hr": ["Dobar dan, ovdje {name}. Zovem zbog računa broj {ref}, iznos je {amount} eura. "
           "Nazovite me na {phone} poslije {hour} sati."],
    "sl": ["Pozdravljeni, tukaj {name}. Vaš avto bo pripravljen ob {hour}. uri, račun znaša "
           "{amount} evrov. Pokličite na {phone}."],
    "ca": ["Bon dia, sóc en {name} de la gestoria. La vostra cita és dijous a les {hour}. "
           "Truqueu-me al {phone}, si us plau."],
    "eo": ["Saluton, jen {name}. Mi telefonas pri la kunveno je la {hour}a horo. Mia numero "
           "estas {phone}, kaj la prezo estas {amount} eŭroj."],
    "id": ["Selamat siang, saya {name}. Pesanan nomor {ref} akan tiba jam {hour}. Totalnya "
           "{amount} ribu rupiah. Hubungi saya di {phone}."],
    "af": ["Goeiemôre, dit is {name} van die apteek. U medisyne is gereed, dit kos {amount} "
           "rand. Bel ons gerus by {phone}."],
    "sw": ["Habari, mimi ni {name}. Mzigo namba {ref} utafika saa {hour}. Bei ni shilingi "
           "{amount}. Nipigie kwa {phone}."],
    "lv": ["Labdien, šeit {name}. Jūsu pasūtījums {ref} būs gatavs pulksten {hour}. Zvaniet "
           "uz {phone}."],
    "et": ["Tere, siin {name}. Teie pakk number {ref} saabub kell {hour}. Hind on {amount} "
           "eurot, helistage numbril {phone}."],
    "lt": ["Laba diena, čia {name}. Jūsų užsakymas {ref} atkeliaus {hour} valandą. Skambinkite "
           "numeriu {phone}."],
    "uk": ["Добрий день, це {name}. Телефоную щодо замовлення {ref}. Зателефонуйте мені на "
           "номер {phone} після {hour} години."],
    "bg": ["Добър ден, обажда се {name}. Поръчката ви {ref} пристига в {hour} часа. Цената е "
           "{amount} лева."],
    "pt": ["Oi, aqui é {name}. Seu pedido {ref} chega amanhã às {hour} horas. O valor é "
           "{amount} reais, me liga no {phone}."],
    "es": ["Qué tal, habla {name}. Su cita quedó para el jueves a las {hour}. Son {amount} "
           "pesos, y mi celular es {phone}."],
    "vi": ["Xin chào, tôi là {name}. Đơn hàng số {ref} sẽ đến lúc {hour} giờ. Vui lòng gọi "
           "lại số {phone}."],
    "is": ["Góðan dag, þetta er {name}. Pöntunin þín {ref} kemur klukkan {hour}. Hringdu í "
           "{phone}."],
    "cy": ["Bore da, {name} sydd yma. Mae'r apwyntiad am {hour} o'r gloch ddydd Iau. Ffoniwch "
           "fi ar {phone}."],
    # For festival's voices of these languages.
    "it": ["Salve, sono {name} della palestra. L'abbonamento scade il {ref}, il rinnovo costa "
           "{amount} euro. Passi pure dopo le {hour}."],
    "fi": ["Moi, tässä {name} korjaamolta. Autonne on valmis, lasku on {amount} euroa. Olemme "
           "auki kello {hour} asti, numero on {phone}."],
    "cs": ["Ahoj, tady {name}. Vlak číslo {ref} má zpoždění, přijedu až v {hour} hodin. Zavolej "
           "mi na {phone}, prosím."],
}


def final_fill(language, rng):
    fields = {
        "name": rng.choice(FINAL_NAMES), "hour": rng.randint(1, 11), "mins": rng.randint(10, 59),
        "phone": " ".join(str(rng.randint(0, 99)).zfill(2) for _ in range(rng.randint(4, 5))),
        "ext": rng.randint(2, 99), "ref": rng.randint(1000, 999999),
        "amount": rng.randint(12, 4999), "cents": rng.randint(1, 99),
        "code": "%s%d" % (rng.choice("BKLMRSTZ"), rng.randint(100, 9999)),
    }
    return rng.choice(FINAL_TEMPLATES[language]).format(**fields)


def final_text(language, rng, sentences):
    return " ".join(final_fill(language, rng) for _ in range(sentences))


def ssml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


# espeak-ng: the voice variants and languages the other sets never use, and each language's own
# default voice; speeds outside theirs, with SSML pitch and pitch-range settings and word gaps.
FINAL_ESPEAK_VARIANTS = ["Demonic", "gustave", "announcer", "RicishayMax2", "RicishayMax3",
                         "robosoft2", "robosoft3", "robosoft5", "robosoft6", "robosoft7",
                         "robosoft8", "fast", "whisper"]
FINAL_ESPEAK_LANGUAGES = {
    "da": "da", "nb": "nb", "ro": "ro", "tr": "tr", "el": "el", "sk": "sk", "hr": "hr",
    "sl": "sl", "ca": "ca", "eo": "eo", "id": "id", "af": "af", "sw": "sw", "lv": "lv",
    "et": "et", "lt": "lt", "uk": "uk", "bg": "bg", "pt-br": "pt", "es-419": "es", "vi": "vi",
    "is": "is", "cy": "cy", "en-gb-scotland": "en", "en-us-nyc": "en", "en-029": "en",
    "en-gb-x-rp": "en",
}
FINAL_ESPEAK_DEFAULT_VOICES = ["ro", "el", "tr", "sk", "vi", "en-gb-scotland", "uk", "af"]
SSML_PITCHES = ["x-low", "low", "high", "x-high", "-30%", "+40%", "+80%"]
SSML_RANGES = ["x-low", "low", "high", "x-high", "-60%", "+100%"]


def final_espeak_speed(rng):
    return rng.choice([rng.randint(80, 89), rng.randint(262, 380)])


def final_espeak_pieces(corpus, rng):
    sources = [(v, None) for v in FINAL_ESPEAK_VARIANTS]
    sources += [("default-" + language, language) for language in FINAL_ESPEAK_DEFAULT_VOICES]
    for source, fixed_language in sources:
        for n in range(3 if fixed_language is None else 2):
            language = fixed_language or rng.choice(sorted(FINAL_ESPEAK_LANGUAGES))
            voice = language if fixed_language else language + "+" + source
            text = final_text(FINAL_ESPEAK_LANGUAGES[language], rng, 3)
            pitch, speed, gap = rng.randint(0, 99), final_espeak_speed(rng), rng.randint(0, 6)
            prosody = (rng.choice(SSML_PITCHES), rng.choice(SSML_RANGES))

            def render(wav, voice=voice, text=text, pitch=pitch, speed=speed, gap=gap,
                       prosody=prosody):
                ssml = os.path.join(corpus.work, "text.xml")
                write_text(ssml, '<speak><prosody pitch="%s" range="%s">%s</prosody></speak>' %
                           (prosody[0], prosody[1], ssml_escape(text)))
                run(["espeak-ng", "-m", "-v", voice, "-p", str(pitch), "-s", str(speed),
                     "-g", str(gap), "-f", ssml, "-w", wav])

            corpus.piece("speech-espeak", source, FINAL_SPLIT,
                         "%s-%d-p%d-s%d-g%d-%s-%s" % (language, n, pitch, speed, gap,
                                                      prosody[0], prosody[1]), render)


# Sung: held vowels on the notes of a scale, one SSML prosody each, nearly flat within a note.
SUNG_SYLLABLES = ["laa", "loo", "mee", "naa", "ooh", "aah", "doo", "nee", "moo", "yaa", "oo",
                  "ee", "laa laa", "la la la"]
SUNG_VOICES = [("en-gb-x-rp", None), ("it", "robosoft5"), ("el", None), ("da", "gustave"),
               ("fi", "RicishayMax2"), ("es-419", None), ("eo", "announcer"), ("sw", None)]


def sung_ssml(rng):
    scale = rng.choice(SCALES)
    base = rng.randint(-6, 6)
    position = rng.randint(0, 7)
    parts = []
    for _ in range(rng.randint(22, 34)):
        position = max(-3, min(12, position + rng.choice([-2, -1, 0, 1, 1, 2, 3, -3])))
        semitones = base + 12 * (position // len(scale)) + scale[position % len(scale)]
        percent = (2.0 ** (semitones / 12.0) - 1.0) * 100.0
        rate = rng.choice([12, 15, 20, 25, 35])
        parts.append('<prosody pitch="%+.0f%%" rate="%d%%" range="x-low">%s</prosody>%s' %
                     (percent, rate, rng.choice(SUNG_SYLLABLES), rng.choice([" ", " ", ", "])))
    return "<speak>%s</speak>" % "".join(parts)


def final_sung_pieces(corpus, rng):
    for language, variant in SUNG_VOICES:
        voice = language + ("+" + variant if variant else "")
        source = "sung-" + voice.replace("+", "-")
        for n in range(2):
            ssml_text = sung_ssml(rng)
            pitch = rng.randint(0, 99)

            def render(wav, voice=voice, ssml_text=ssml_text, pitch=pitch):
                ssml = os.path.join(corpus.work, "text.xml")
                write_text(ssml, ssml_text)
                run(["espeak-ng", "-m", "-v", voice, "-p", str(pitch), "-f", ssml, "-w", wav])

            corpus.piece("speech-espeak-sung", source, FINAL_SPLIT, "%d-p%d" % (n, pitch), render)


# festival: its Italian, Finnish, Czech and Catalan voices, which the other sets never use, with
# durations and pitches outside theirs. Their lexicons read 8-bit text.
FINAL_FESTIVAL_VOICES = [
    ("lp_diphone", "it", "latin-1"), ("pc_diphone", "it", "latin-1"),
    ("suo_fi_lj_diphone", "fi", "latin-1"), ("hy_fi_mv_diphone", "fi", "latin-1"),
    ("czech_dita", "cs", "iso-8859-2"), ("czech_krb", "cs", "iso-8859-2"),
    ("upc_ca_ona_hts", "ca", "latin-1"),
]


def final_festival_pieces(corpus, rng):
    for voice, language, encoding in FINAL_FESTIVAL_VOICES:
        for n in range(3):
            text = final_text(language, rng, 3)
            stretch = rng.choice([0.65, 0.7, 0.75, 1.5, 1.6, 1.75])
            f0 = rng.choice([0, 70, 85, 260, 290])

            def render(wav, voice=voice, text=text, stretch=stretch, f0=f0, encoding=encoding):
                txt = os.path.join(corpus.work, "text.txt")
                with open(txt, "wb") as out:
                    out.write(text.encode(encoding, errors="replace"))
                setup = "(voice_%s) (Parameter.set 'Duration_Stretch %.2f)" % (voice, stretch)
                if f0 and voice.endswith("diphone"):
                    setup += (" (set! int_lr_params '((target_f0_mean %d) (target_f0_std %d)"
                              " (model_f0_mean 170) (model_f0_std 34)))" % (f0, max(2, f0 // 25)))
                run(["text2wave", "-eval", "(begin %s)" % setup, txt, "-o", wav])

            corpus.piece("speech-festival", voice, FINAL_SPLIT,
                         "%d-d%.2f-f%d" % (n, stretch, f0), render)


# flite: its voices with the new texts, speeds and pitches outside the other sets' and a pitch
# spread from flat to wide.
def final_flite_pieces(corpus, rng):
    for voice in ["kal16", "awb", "slt", "rms", "kal"]:
        for n in range(2):
            text = final_text("en", rng, 3)
            stretch = rng.choice([0.65, 0.7, 1.5, 1.7])
            f0 = rng.choice([65, 75, 290, 330])
            spread = rng.choice([0, 3, 50])

            def render(wav, voice=voice, text=text, stretch=stretch, f0=f0, spread=spread):
                txt = os.path.join(corpus.work, "text.txt")
                write_text(txt, text)
                run(["flite", "-voice", voice, "--setf", "duration_stretch=%.2f" % stretch,
                     "--setf", "int_f0_target_mean=%d" % f0,
                     "--setf", "int_f0_target_stddev=%d" % spread, "-f", txt, "-o", wav])

            corpus.piece("speech-flite", "final-" + voice, FINAL_SPLIT,
                         "%d-d%.2f-f%d-sd%d" % (n, stretch, f0, spread), render)


# MIDI of other programs, voicings, tempi and techniques, rendered by fluidsynth with two other
# sound fonts as well as by timidity.
FINAL_TICKS = 480


def control(events, channel, tick, number, value):
    events.append((tick, bytes([0xB0 | channel, number, value])))


def bend(events, channel, tick, cents):
    """A pitch bend of `cents` at the default range of two semitones."""
    value = max(0, min(16383, int(round(8192 + cents / 200.0 * 8192))))
    events.append((tick, bytes([0xE0 | channel, value & 0x7F, value >> 7])))


def ticks_of(seconds, bpm):
    return int(round(seconds * FINAL_TICKS * bpm / 60.0))


def final_midi(events, bpm):
    return midi_file(events, tempo_us=int(60e6 / bpm), ticks=FINAL_TICKS)


def scale_pitch(scale, base, position):
    return base + 12 * (position // len(scale)) + scale[position % len(scale)]


def bend_melody(program, rng, seconds, bpm):
    """A line whose notes slide in from below and then sing with a pitch-bend vibrato."""
    events = [(0, bytes([0xC0, program]))]
    scale, base, position = rng.choice(SCALES), rng.randint(55, 74), rng.randint(5, 12)
    depth, speed = rng.choice([20, 35, 60]), rng.uniform(4.5, 7.0)
    slide = rng.choice([-200, -100, -50, 100])
    tick, end = 0, ticks_of(seconds, bpm)
    while tick < end:
        length = ticks_of(rng.choice([0.3, 0.5, 0.8, 1.2, 2.0, 3.0]), bpm)
        position = max(0, min(16, position + rng.choice([-2, -1, 0, 1, 2, 4, -4])))
        pitch = scale_pitch(scale, base - 12, position)
        step = ticks_of(0.02, bpm) or 1
        for k in range(6):
            bend(events, 0, tick + k * step, slide * (1.0 - k / 5.0))
        note(events, 0, tick, length, max(36, min(pitch, 100)), rng.randint(70, 118))
        t = tick + 6 * step + ticks_of(0.15, bpm)
        phase = 0.0
        while t < tick + length:
            phase += 2 * 3.14159265 * speed * 0.02
            bend(events, 0, t, depth * math.sin(phase))
            t += step
        tick += length + rng.choice([0, 0, ticks_of(0.1, bpm)])
    return final_midi(events, bpm)


def modwheel_melody(program, rng, seconds, bpm):
    """Long notes whose vibrato (modulation wheel) and loudness (expression) swell."""
    events = [(0, bytes([0xC0, program]))]
    scale, base, position = rng.choice(SCALES), rng.randint(57, 76), rng.randint(4, 10)
    tick, end = 0, ticks_of(seconds, bpm)
    while tick < end:
        length = ticks_of(rng.choice([1.0, 1.5, 2.5, 4.0]), bpm)
        position = max(0, min(14, position + rng.choice([-3, -1, 1, 2, 3])))
        note(events, 0, tick, length, scale_pitch(scale, base - 12, position), rng.randint(80, 120))
        for k in range(10):
            at = tick + length * k // 10
            control(events, 0, at, 1, min(127, 12 * k + rng.randint(0, 10)))
            control(events, 0, at, 11, 70 + 5 * k)
        tick += length
    return final_midi(events, bpm)


def cluster_piece(program, rng, seconds, bpm):
    """Sustained clusters of four to seven neighbouring notes, as an organist's forearm."""
    events = [(0, bytes([0xC0, program]))]
    tick, end = 0, ticks_of(seconds, bpm)
    while tick < end:
        length = ticks_of(rng.uniform(3.0, 8.0), bpm)
        low = rng.randint(48, 76)
        steps = rng.choice([[1], [2], [1, 2], [2, 1, 1]])
        pitch = low
        for k in range(rng.randint(4, 7)):
            note(events, 0, tick, length - 10, min(pitch, 100), rng.randint(60, 110))
            pitch += steps[k % len(steps)]
        for k in range(8):
            control(events, 0, tick + length * k // 8, 11, rng.randint(60, 127))
        tick += length
    return final_midi(events, bpm)


def parallel_piece(program, rng, seconds, bpm, intervals):
    """A melody doubled in parallel at fixed intervals (fifths, octaves, fourths)."""
    events = [(0, bytes([0xC0, program]))]
    scale, base, position = rng.choice(SCALES), rng.randint(50, 70), rng.randint(4, 10)
    tick, end = 0, ticks_of(seconds, bpm)
    while tick < end:
        length = ticks_of(rng.choice([0.15, 0.25, 0.4, 0.6, 1.0, 1.6]), bpm)
        position = max(0, min(14, position + rng.choice([-2, -1, 1, 2, 3, -3])))
        pitch = scale_pitch(scale, base - 12, position)
        velocity = rng.randint(70, 120)
        for interval in [0] + intervals:
            note(events, 0, tick, length - 5, min(pitch + interval, 104), velocity)
        tick += length
    return final_midi(events, bpm)


def portamento_lead(program, rng, seconds, bpm):
    """A legato lead gliding from note to note (portamento on, notes overlapping)."""
    events = [(0, bytes([0xC0, program]))]
    control(events, 0, 0, 5, rng.choice([10, 25, 45, 70]))
    control(events, 0, 0, 65, 127)
    scale, base, position = rng.choice(SCALES), rng.randint(55, 76), rng.randint(4, 12)
    tick, end = 0, ticks_of(seconds, bpm)
    overlap = ticks_of(0.03, bpm)
    while tick < end:
        length = ticks_of(rng.choice([0.2, 0.4, 0.7, 1.0, 1.8]), bpm)
        position = max(0, min(16, position + rng.choice([-5, -2, -1, 1, 2, 4, 7])))
        note(events, 0, tick, length + overlap, min(scale_pitch(scale, base - 12, position), 100),
             rng.randint(80, 120))
        tick += length
    return final_midi(events, bpm)


def chorale_piece(program, rng, seconds, bpm):
    """Four voices in close block chords, slow, with a little vibrato."""
    events = [(0, bytes([0xC0, program]))]
    control(events, 0, 0, 1, rng.choice([0, 20, 45]))
    tick, end = 0, ticks_of(seconds, bpm)
    root = rng.randint(45, 60)
    while tick < end:
        length = ticks_of(rng.choice([0.8, 1.2, 2.0, 3.0]), bpm)
        quality = rng.choice([[0, 4, 7, 12], [0, 3, 7, 12], [0, 4, 7, 10], [0, 3, 7, 10],
                              [0, 5, 7, 12], [0, 4, 9, 12]])
        spread = rng.choice([0, 12])
        for k, interval in enumerate(quality):
            note(events, 0, tick, length - 15, min(root + interval + (spread if k >= 2 else 0),
                                                   100), rng.randint(65, 105))
        tick += length
        root = max(40, min(64, root + rng.choice([-7, -5, -3, 2, 5, 7])))
    return final_midi(events, bpm)


def duet_piece(programs, rng, seconds, bpm):
    """A pad holding chords under a bending lead: two programs on two channels."""
    events = [(0, bytes([0xC0, programs[0]])), (0, bytes([0xC1, programs[1]]))]
    tick, end = 0, ticks_of(seconds, bpm)
    root = rng.randint(48, 58)
    while tick < end:
        length = ticks_of(rng.choice([2.0, 3.0, 4.0]), bpm)
        for interval in rng.choice([[0, 7, 12], [0, 4, 7, 11], [0, 3, 7, 14]]):
            note(events, 0, tick, length - 10, root + interval, rng.randint(55, 90))
        t = tick
        while t < tick + length:
            step = ticks_of(rng.choice([0.25, 0.5, 0.75]), bpm)
            pitch = root + 24 + rng.choice([0, 2, 4, 7, 9, 12, 14])
            bend(events, 1, t, rng.choice([-100, -50, 0]))
            bend(events, 1, t + step // 3, 0)
            note(events, 1, t, step - 5, min(pitch, 100), rng.randint(80, 120))
            t += step
        tick += length
        root = max(43, min(60, root + rng.choice([-5, -2, 2, 5])))
    return final_midi(events, bpm)


def parallel(intervals):
    return lambda program, rng, seconds, bpm: parallel_piece(program, rng, seconds, bpm,
                                                             intervals)


def duet(lead):
    return lambda program, rng, seconds, bpm: duet_piece([program, lead], rng, seconds, bpm)


FLUIDSYNTH_FONTS = {"musescore": "/usr/share/sounds/sf3/MuseScore_General.sf3",
                    "timgm6mb": "/usr/share/sounds/sf2/TimGM6mb.sf2"}

FINAL_MIDI = [
    # (name, program, piece, renderer)
    ("brass-section-chorale", 61, chorale_piece, "musescore"),
    ("synth-brass-2-fifths", 63, parallel([7]), "timgm6mb"),
    ("tuba-bends", 58, bend_melody, "musescore"),
    ("muted-trumpet-bends", 59, bend_melody, "fluidr3"),
    ("whistle-bends", 78, bend_melody, "musescore"),
    ("whistle-modwheel", 78, modwheel_melody, "timgm6mb"),
    ("ocarina-portamento", 79, portamento_lead, "timgm6mb"),
    ("ocarina-bends", 79, bend_melody, "musescore"),
    ("church-organ-clusters", 19, cluster_piece, "musescore"),
    ("percussive-organ-clusters", 17, cluster_piece, "timgm6mb"),
    ("drawbar-organ-octaves", 16, parallel([12, 19]), "fluidr3"),
    ("square-lead-portamento", 80, portamento_lead, "musescore"),
    ("saw-lead-portamento", 81, portamento_lead, "fluidr3"),
    ("chiffer-lead-bends", 83, bend_melody, "timgm6mb"),
    ("tenor-sax-bends", 66, bend_melody, "musescore"),
    ("bassoon-fifths", 70, parallel([7]), "musescore"),
    ("baritone-sax-modwheel", 67, modwheel_melody, "fluidr3"),
    ("synth-strings-2-chorale", 51, chorale_piece, "timgm6mb"),
    ("metallic-pad-clusters", 93, cluster_piece, "musescore"),
    ("sweep-pad-chorale", 95, chorale_piece, "fluidr3"),
    ("shanai-bends", 111, bend_melody, "fluidr3"),
    ("tango-accordion-fifths-octaves", 23, parallel([7, 12]), "musescore"),
    ("marimba-octaves", 12, parallel([12]), "timgm6mb"),
    ("choir-aahs-chorale", 52, chorale_piece, "musescore"),
    ("voice-oohs-fifths", 53, parallel([7]), "timgm6mb"),
    ("trombone-portamento", 57, portamento_lead, "musescore"),
    ("dulcimer-fourths", 15, parallel([5]), "timgm6mb"),
    ("warm-pad-whistle-duet", 89, duet(78), "musescore"),
    ("reed-organ-ocarina-duet", 20, duet(79), "timgm6mb"),
    ("brass-section-fifths", 61, parallel([7, 12]), "fluidr3"),
]


def render_midi(wav, mid, renderer):
    if renderer == "fluidr3":
        run(TIMIDITY + ["-o", wav, mid])
    else:
        run(["fluidsynth", "-ni", "-g", "0.5", "-r", "16000", "-F", wav,
             FLUIDSYNTH_FONTS[renderer], mid])


def final_midi_pieces(corpus, rng):
    for name, program, make, renderer in FINAL_MIDI:
        seconds = rng.randint(30, 45)
        bpm = rng.choice([48, 60, 72, 96, 120, 144, 168])
        data = make(program, random.Random(rng.random()), seconds, bpm)

        def render(wav, data=data, renderer=renderer):
            mid = os.path.join(corpus.work, "piece.mid")
            with open(mid, "wb") as out:
                out.write(data)
            render_midi(wav, mid, renderer)

        corpus.piece("music-synthetic", name + "-" + renderer, FINAL_SPLIT, "0-%dbpm" % bpm,
                     render)


# Sound made without MIDI: sox's own oscillators (chords, arpeggios, sweeps, glides) and
# espeak-ng vowels held, slowed and shaken by sox.
WAVES = ["square", "sawtooth", "triangle"]


def equal_tempered(midi_note):
    return 440.0 * 2.0 ** ((midi_note - 69) / 12.0)


def sox_segment(path, seconds, tones, effects=()):
    """tones: (wave, frequency or sweep text) pairs, mixed to one channel."""
    synth = []
    for wave, frequency in tones:
        synth += [wave, frequency if isinstance(frequency, str) else "%.2f" % frequency]
    run(["sox", "-n", "-r", "16000", "-b", "16", path, "synth", "%.3f" % seconds] + synth +
        (["remix", "-"] if len(tones) > 1 else []) +
        ["fade", "q", "0.02", "%.3f" % seconds, "0.05", "gain", "-n", "-3"] + list(effects))


def concatenate(wav, parts):
    run(["sox"] + parts + [wav])


def chord_notes(rng):
    root = rng.randint(45, 72)
    quality = rng.choice([[0, 4, 7], [0, 3, 7], [0, 4, 7, 11], [0, 3, 7, 10], [0, 5, 7],
                          [0, 4, 7, 12, 16], [0, 2, 7], [0, 4, 8]])
    return [root + i for i in quality]


def sox_chords(work, rng, seconds, style):
    """Held chords of one wave ("square"...), or of mixed waves, plain ("mixed"), shaken in
    loudness ("tremolo") or each note doubled a few cents off so that it beats ("detuned")."""
    parts, total = [], 0.0
    while total < seconds:
        length = rng.uniform(0.8, 4.0)
        tones = []
        for n in chord_notes(rng):
            wave = style if style in WAVES else rng.choice(WAVES)
            tones.append((wave, equal_tempered(n)))
            if style == "detuned":
                tones.append((wave, equal_tempered(n) * (1.0 + rng.uniform(0.001, 0.004))))
        effects = (["tremolo", "%.1f" % rng.uniform(3, 9), str(rng.randint(30, 80))]
                   if style == "tremolo" else [])
        path = os.path.join(work, "seg%04d.wav" % len(parts))
        sox_segment(path, length, tones, effects)
        parts.append(path)
        total += length
    return parts


def sox_arpeggio(work, rng, seconds, wave):
    parts, total = [], 0.0
    step = rng.uniform(0.06, 0.18)
    while total < seconds:
        notes = chord_notes(rng)
        pattern = notes + [n + 12 for n in notes]
        for _ in range(rng.randint(2, 4)):
            for n in pattern:
                path = os.path.join(work, "seg%04d.wav" % len(parts))
                sox_segment(path, step, [(wave, equal_tempered(n))])
                parts.append(path)
                total += step
    return parts


def sox_sweeps(work, rng, seconds, style):
    parts, total = [], 0.0
    while total < seconds:
        length = rng.uniform(0.5, 4.0)
        low = rng.uniform(150, 900)
        high = low * rng.uniform(1.5, 6.0)
        start, stop = (low, high) if rng.random() < 0.5 else (high, low)
        shape = rng.choice([":", "-"])  # exponential or linear
        wave = rng.choice(WAVES) if style in ("mixed", "parallel") else style
        tones = [(wave, "%.1f%s%.1f" % (start, shape, stop))]
        if style == "parallel":
            ratio = rng.choice([1.5, 2.0, 4.0 / 3.0, 1.25, 5.0 / 3.0])
            tones.append((wave, "%.1f%s%.1f" % (start * ratio, shape, stop * ratio)))
        path = os.path.join(work, "seg%04d.wav" % len(parts))
        sox_segment(path, length, tones)
        parts.append(path)
        total += length
    return parts


def sox_glides(work, rng, seconds):
    """Chords whose pitch bends up or down part-way through (sox bend)."""
    parts, total = [], 0.0
    while total < seconds:
        length = rng.uniform(1.5, 4.0)
        tones = [(rng.choice(WAVES), equal_tempered(n)) for n in chord_notes(rng)]
        at, during = rng.uniform(0.2, 0.8), rng.uniform(0.2, 0.6)
        cents = rng.choice([-300, -100, 100, 200, 500])
        path = os.path.join(work, "seg%04d.wav" % len(parts))
        sox_segment(path, length, tones, ["bend", "%.2f,%d,%.2f" % (at, cents, during)])
        parts.append(path)
        total += length
    return parts


def sox_vowels(work, rng, effect):
    """Held vowels of espeak-ng, shaken ("tremolo"), slowed ("slowed") or chorused by sox."""
    language = rng.choice(["da", "el", "ro", "sk", "id", "en-gb-x-rp", "es-419", "eo"])
    ssml = os.path.join(work, "vowels.xml")
    write_text(ssml, sung_ssml(rng))
    raw = os.path.join(work, "vowels.wav")
    run(["espeak-ng", "-m", "-v", language, "-p", str(rng.randint(10, 90)), "-f", ssml,
         "-w", raw])
    out = os.path.join(work, "seg0000.wav")
    if effect == "tremolo":
        fx = ["tremolo", "%.1f" % rng.uniform(4, 8), str(rng.randint(40, 90))]
    elif effect == "slowed":
        fx = ["tempo", "-s", "%.2f" % rng.uniform(0.35, 0.6)]
    else:
        fx = ["chorus", "0.7", "0.9", "55", "0.4", "0.25", "2", "-t", "tempo", "-s", "0.5"]
    run(["sox", raw, "-r", "16000", out] + fx)
    return [out]


FINAL_SOX = [
    ("square-chords", lambda w, r, s: sox_chords(w, r, s, "square")),
    ("sawtooth-chords", lambda w, r, s: sox_chords(w, r, s, "sawtooth")),
    ("triangle-chords", lambda w, r, s: sox_chords(w, r, s, "triangle")),
    ("mixed-wave-chords", lambda w, r, s: sox_chords(w, r, s, "mixed")),
    ("tremolo-chords", lambda w, r, s: sox_chords(w, r, s, "tremolo")),
    ("detuned-chords", lambda w, r, s: sox_chords(w, r, s, "detuned")),
    ("square-arpeggio", lambda w, r, s: sox_arpeggio(w, r, s, "square")),
    ("sawtooth-arpeggio", lambda w, r, s: sox_arpeggio(w, r, s, "sawtooth")),
    ("pluck-arpeggio", lambda w, r, s: sox_arpeggio(w, r, s, "pluck")),
    ("square-sweeps", lambda w, r, s: sox_sweeps(w, r, s, "square")),
    ("sawtooth-sweeps", lambda w, r, s: sox_sweeps(w, r, s, "sawtooth")),
    ("triangle-sweeps", lambda w, r, s: sox_sweeps(w, r, s, "triangle")),
    ("parallel-sweeps", lambda w, r, s: sox_sweeps(w, r, s, "parallel")),
    ("bent-chords", sox_glides),
    ("vowels-tremolo", lambda w, r, s: sox_vowels(w, r, "tremolo")),
    ("vowels-slowed", lambda w, r, s: sox_vowels(w, r, "slowed")),
    ("vowels-chorus", lambda w, r, s: sox_vowels(w, r, "chorus")),
]


def final_sox_pieces(corpus, rng):
    for name, make in FINAL_SOX:
        for n in range(2):
            seconds = rng.randint(18, 30)
            seed = rng.random()

            def render(wav, make=make, seconds=seconds, seed=seed):
                work = os.path.join(corpus.work, "segments")
                shutil.rmtree(work, ignore_errors=True)
                os.makedirs(work)
                concatenate(wav, make(work, random.Random(seed), seconds))

            corpus.piece("music-sox", name, FINAL_SPLIT, str(n), render)


def final_holdout_pieces(corpus):
    # Seeds of its own, one per generator, none shared with the sets above.
    final_espeak_pieces(corpus, random.Random(2101))
    final_sung_pieces(corpus, random.Random(2102))
    final_festival_pieces(corpus, random.Random(2103))
    final_flite_pieces(corpus, random.Random(2104))
    final_midi_pieces(corpus, random.Random(2105))
    final_sox_pieces(corpus, random.Random(2106))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    stamp = os.path.join(folder, "version")
    if not os.path.exists(stamp) or open(stamp).read().strip() != VERSION:
        # Pieces of another version of this script would not match the manifest.
        for entry in os.listdir(folder):
            path = os.path.join(folder, entry)
            if os.path.isdir(path):
                shutil.rmtree(path)
        write_text(stamp, VERSION + "\n")
    corpus = Corpus(folder)
    # One random stream per generator, so that adding to one leaves the others as they were.
    espeak_pieces(corpus, random.Random(11))
    festival_pieces(corpus, random.Random(12))
    flite_pieces(corpus, random.Random(13))
    openmsx_pieces(corpus)
    synthetic_pieces(corpus, random.Random(14))
    final_holdout_pieces(corpus)
    corpus.finish()
    total = sum(float(row[4]) for row in corpus.rows)
    print("talk-off corpus: %d pieces, %.1f minutes in %s" % (len(corpus.rows), total / 60, folder))


if __name__ == "__main__":
    main()
