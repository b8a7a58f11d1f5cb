# hello.py: opens a dark-blue 640x480 window in the middle of the screen
# and waits until you close it. Run it with `make demo`.
import kadrix

renderer = kadrix.create_window(640, 480, 30, 30, 60, "Witaj, kadrix!")
if renderer is None:
    print("Nie udało się otworzyć okna (szczegóły powyżej).")
else:
    print("Okno zamknięte, dodaj(2, 3) =", kadrix.dodaj(2, 3))
