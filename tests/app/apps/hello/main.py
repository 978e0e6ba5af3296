import ruvo


def main(page):
    page.add(ruvo.Container(ruvo.Text("Hello, world!", size=28, color="white"), bgcolor="#3050c0", padding=20))


ruvo.run(main)
