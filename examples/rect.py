# rect.py: makes two rectangles, one turned by 45 degrees, for the Renderer
# that create_window returns. That window is closed by then, so nothing of
# them is seen: the script says so. Run: .venv/bin/python examples/rect.py
import kadrix

renderer = kadrix.create_window(640, 480, 30, 30, 60, "Prostokąty")
if renderer is None:
    print("Nie udało się otworzyć okna (szczegóły powyżej).")
else:
    czerwony = kadrix.Rect(renderer, 320, 240, 200, 100, (220, 40, 40))
    niebieski = kadrix.Rect(renderer, 320, 240, 80, 80, (40, 40, 220, 128))
    niebieski.Set_Angle(45.0)
    czerwony.Draw()
    niebieski.Rotate()
    print("Okno zamknięte. Prostokąty powstały dopiero po jego zamknięciu, "
          "więc Draw() i Rotate() niczego nie pokazały.")
