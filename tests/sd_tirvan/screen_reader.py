#!/usr/bin/python3
"""What a screen reader does with the module, through python3-speechd.

Usage: screen_reader.py sayall VOICE | screen_reader.py echo VOICE
SPEECHD_ADDRESS names the test's server. Prints one result line.
"""
import sys
import threading
import time

import speechd

SENTENCES = [
    "O jogo começa com as peças fora do lugar.",
    "Cada peça tem um número.",
    "Mova as peças até que fiquem em ordem.",
    "O espaço vazio fica no canto.",
    "Use as setas para mover.",
    "A cada jogada ouvimos a peça.",
    "Quando terminar o jogo avisa.",
    "Você pode pedir ajuda a qualquer hora.",
    "O tempo também é contado.",
    "Boa sorte e bom jogo.",
]


def client(voice):
    c = speechd.SSIPClient("tirvan-test")
    c.set_output_module("tirvan")
    c.set_synthesis_voice(voice)
    c.set_language("pt-BR")
    return c


def say_all(voice):
    c = client(voice)
    c.set_data_mode(speechd.DataMode.SSML)
    expected, body = [], []
    for s, sentence in enumerate(SENTENCES):
        for w, word in enumerate(sentence.split()):
            name = "s%d-w%d" % (s, w)
            expected.append(name)
            body.append('<mark name="%s"/>%s' % (name, word))
    marks, done = [], threading.Event()
    ended = []

    def callback(kind, index_mark=None):
        if kind == speechd.CallbackType.INDEX_MARK:
            marks.append(index_mark)
        elif kind in (speechd.CallbackType.END, speechd.CallbackType.CANCEL):
            ended.append(kind)
            done.set()

    c.speak("<speak>" + " ".join(body) + "</speak>", callback=callback,
            event_types=(speechd.CallbackType.INDEX_MARK, speechd.CallbackType.END,
                         speechd.CallbackType.CANCEL))
    done.wait(120)
    c.close()
    # The library registers a message's callbacks only once the server has
    # answered SPEAK, so an event that comes before that (the first mark, sent
    # with the first sound) may be dropped on the client's side.
    inorder = marks == expected or marks == expected[1:]
    print("sayall marks=%d expected=%d inorder=%d end=%s" %
          (len(marks), len(expected), int(inorder), ",".join(ended) or "none"))


def echo(voice):
    c = client(voice)
    for i in range(30):
        c.cancel()
        c.char("abcdefghijklmnopqrstuvwxyz"[i % 26])
        time.sleep(0.15)
    time.sleep(1.0)
    c.close()
    print("echo sent=30")


if __name__ == "__main__":
    {"sayall": say_all, "echo": echo}[sys.argv[1]](sys.argv[2])
