#!/usr/bin/env python3
"""Makes the talk-off corpus: speech and music that carry no signalling, from several
synthesizers and instruments, for bench/callerid_compare.

Usage: talkoff_corpus.py FOLDER

Every piece is rendered, band-limited to 300-3400 Hz, resampled to 8000 Hz and scaled to a peak
of -1 dBFS, and written as FOLDER/<source>/<piece>.raw (signed 16-bit little-endian, mono). The
benchmark makes the level and codec variants itself. FOLDER/manifest.tsv names every piece:

    kind  source  split  file  seconds

kind is one of "speech-espeak", "speech-festival", "speech-flite", "music-midi" (the game
music), "music-synthetic"; source the voice or instrument that made it; split "tune" or
"holdout". Whole voices, whole instruments and whole pieces are held out, so that a figure on the
held-out half says how the decoder does on sound it was never fitted to.

Pieces already rendered are kept: a second run only adds what is missing.
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

VERSION = "1"
RATE = 8000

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
        if source in TUNED_AFTER_ALL:
            split = "tune"
        folder = os.path.join(self.folder, kind, source)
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
    corpus.finish()
    total = sum(float(row[4]) for row in corpus.rows)
    print("talk-off corpus: %d pieces, %.1f minutes in %s" % (len(corpus.rows), total / 60, folder))


if __name__ == "__main__":
    main()
