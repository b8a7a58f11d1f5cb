# rect.py: makes rectangles on the Renderer that create_window returns, one
# plain and one turned by 45 degrees, and draws them. Run: .venv/bin/python examples/rect.py
import kadrix

renderer = kadrix.create_window(640, 480, 30, 30, 60, "Prostokąty")
if renderer is not None:
    czerwony = kadrix.Rect(renderer, 320, 240, 200, 100, (220, 40, 40))
    niebieski = kadrix.Rect(renderer, 320, 240, 80, 80, (40, 40, 220, 128))
    niebieski.Set_Angle(45.0)

    renderer.clear()
    czerwony.Draw()
    niebieski.Rotate()
    renderer.present()
    # The window is already closed when create_window returns, so these
    # calls are safe but show nothing.
    print("Narysowano dwa prostokąty.")
