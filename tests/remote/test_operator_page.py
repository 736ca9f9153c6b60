#!/usr/bin/python3
"""The operator page in a real browser: Debian's chromium, headless, driven by
Selenium. The program runs on the X server of the test (xvfb-run); the page is
loaded with the token, its buttons open and start the display, and the time is
seen to change both on the page and in the display's pixels on the screen.

usage: test_operator_page.py PROGRAM [SCREENSHOT]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

TOKEN = "page-test-token-0123456789"


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def state(port):
    request = urllib.request.Request(
        f"http://127.0.0.1:{port}/api/v1/state",
        headers={"Authorization": f"Bearer {TOKEN}"})
    with urllib.request.urlopen(request, timeout=5) as response:
        return json.load(response)


def screen_rgb():
    """The whole screen as raw RGB bytes, from the X server."""
    return subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                          check=True, capture_output=True, timeout=30).stdout


def main():
    if not os.environ.get("DISPLAY"):
        print("SKIP: no X server (run under xvfb-run)")
        return 0
    program = sys.argv[1]
    screenshot = sys.argv[2] if len(sys.argv) > 2 else None
    proc = subprocess.Popen(
        [program, "--remote", "0", "--remote-token", TOKEN, "--seconds", "20",
         "--title", "季度发布会"],
        stderr=subprocess.PIPE, env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
    profile = tempfile.mkdtemp(prefix="fc-chromium-")
    driver = None
    try:
        port = None
        deadline = time.monotonic() + 20
        while port is None and time.monotonic() < deadline:
            line = proc.stderr.readline().decode("utf-8", "replace")
            match = re.search(r"http://127\.0\.0\.1:(\d+)/\?token=", line)
            if match:
                port = int(match.group(1))
        if port is None:
            fail("the program printed no page address")

        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", f"--user-data-dir={profile}",
                     "--window-size=420,900"):
            options.add_argument(flag)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        driver.set_page_load_timeout(20)
        wait = WebDriverWait(driver, 15)

        driver.get(f"http://127.0.0.1:{port}/?token={TOKEN}")
        # The token left the address for a cookie the page's scripts cannot read.
        if driver.current_url != f"http://127.0.0.1:{port}/":
            fail(f"the address still holds the token: {driver.current_url}")
        if driver.execute_script("return document.cookie") != "":
            fail("the token cookie is readable by scripts")
        cookies = {c["name"]: c for c in driver.get_cookies()}
        if not cookies.get("fc_token", {}).get("httpOnly") or \
                cookies["fc_token"].get("sameSite") != "Strict":
            fail(f"the cookie is not HttpOnly and SameSite=Strict: {cookies}")

        shown = driver.find_element(By.ID, "shown")
        wait.until(lambda d: shown.text == "00:20")
        wait.until(lambda d: d.find_element(By.ID, "link").text == "已连接")
        if driver.find_element(By.ID, "title").text != "季度发布会":
            fail("the page does not show the title")

        # Settings typed into the page go with 打开.
        driver.find_element(By.NAME, "seconds").send_keys("30")
        driver.find_element(By.ID, "open").click()
        wait.until(lambda d: state(port)["display"] == "open")
        wait.until(lambda d: shown.text == "00:30")
        time.sleep(0.5)
        before = screen_rgb()

        driver.find_element(By.ID, "start").click()
        wait.until(lambda d: state(port)["state"] == "running")
        wait.until(lambda d: shown.text in ("00:28", "00:27"))
        after = screen_rgb()
        if before == after:
            fail("the display did not change on the screen")
        if state(port)["shown"] not in ("00:28", "00:27", "00:26"):
            fail(f"the display shows {state(port)['shown']}")
        if screenshot:
            driver.save_screenshot(screenshot)

        # 暂停 holds the time on the display and on the page; the same button, now
        # 继续, carries the run on.
        pause = driver.find_element(By.ID, "pause")
        pause.click()
        wait.until(lambda d: state(port)["state"] == "paused")
        wait.until(lambda d: pause.text == "继续")
        held = shown.text
        time.sleep(1.5)
        if shown.text != held or state(port)["shown"] != held:
            fail(f"the paused time moved from {held} to {shown.text}")
        pause.click()
        wait.until(lambda d: state(port)["state"] == "running")
        wait.until(lambda d: pause.text == "暂停" and shown.text != held)

        driver.find_element(By.ID, "reset").click()
        wait.until(lambda d: shown.text == "00:30")
        driver.find_element(By.ID, "close").click()
        wait.until(lambda d: state(port)["display"] == "closed")
        wait.until(lambda d: "全屏已关闭" in d.find_element(By.ID, "state").text)

        # A refused value shows its reason on the page, and nothing opens.
        driver.find_element(By.NAME, "seconds").clear()
        driver.find_element(By.NAME, "text-color").send_keys("不是颜色")
        driver.find_element(By.ID, "open").click()
        wait.until(lambda d: d.find_element(By.ID, "error").is_displayed())
        if "不认识的颜色" not in driver.find_element(By.ID, "error").text:
            fail("the page does not say why the colour was refused")
        time.sleep(0.5)
        if state(port)["display"] != "closed":
            fail("a refused open opened the display")
        print("PASS: operator page")
        return 0
    finally:
        if driver:
            driver.quit()
        proc.kill()
        proc.wait(timeout=10)
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
